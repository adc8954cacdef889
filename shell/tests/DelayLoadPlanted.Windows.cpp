// A DLL put beside the delay-load test under a name the system folder does not have: the program
// must not bind it.
extern "C" __declspec(dllexport) int TallyraPlantedFunction()
{
    return 1;
}
