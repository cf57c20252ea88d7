/* kpt_user.dll: links kpt_base.dll and defines neither "Execution" nor DllMain, so the loader
 * must answer neither of them for this module although dlsym would find kpt_base's. */
#include <windows.h>

KP_EXPORT INT_PTR Execution();

KP_EXPORT INT_PTR KptUserAnswer()
{
    return Execution() + 1;
}
