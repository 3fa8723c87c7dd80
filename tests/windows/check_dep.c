/* A DLL of the project's own, for check_bad.c to import from. */
__declspec(dllexport) int check_dep_value(void) { return 1; }
