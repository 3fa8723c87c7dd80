/* A module file the DLL check must reject: the descriptor exported under the
 * undecorated name, a second export, and an import from a non-system DLL. */
__declspec(dllimport) int check_dep_value(void);

__declspec(dllexport) const int mod_descrip[6] = {0};

__declspec(dllexport) int extra_export(void) { return check_dep_value(); }
