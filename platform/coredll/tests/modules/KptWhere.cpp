/* kpt_where.dll, built twice (in \Windows and in a program's directory) with a different
 * KPT_WHERE value, to show which copy the module search found. */
#include <windows.h>

KP_EXPORT INT_PTR KptWhere()
{
    return KPT_WHERE;
}
