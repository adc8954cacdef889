#include "Rtl.Exception.h"
