/* Links the installed library into a program and asks it for its state record,
 * which is all-zero before any start-up. Exit 0 when it is. */
#include <modeler_library.h>

int main(void)
{
    const ModState* md = mod_state();
    if (md == NULL || md != mod_state())
        return 1;
    return md->local == NULL && md->edit == NULL && md->status == 0 && md->opsel == 0 ? 0 : 2;
}
