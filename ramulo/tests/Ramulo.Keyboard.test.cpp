// Keys: navigation and selection extension, scrolling, checking by space, incremental search.
#include <gtest/gtest.h>
