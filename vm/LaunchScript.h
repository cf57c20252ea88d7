/*
 * The launch script: what the machine's launcher entries answer (run result, exit code,
 * refusals), when the end-of-initialisation callback fires, which window the run shows and
 * how long the run holds.  Tests set it in the process (KpVm_SetLaunchScript) or, for a
 * launcher started as another process, in a host file named by $KP_VM_SCRIPT.
 */
#ifndef KP_VM_LAUNCHSCRIPT_H
#define KP_VM_LAUNCHSCRIPT_H

#include "kpvmctl.h"

#include <string>

/* The defaults: the run answers 1 with exit code 0, nothing is refused, the callback fires at
 * the run, the window is visible, nothing holds, a hold ends after a minute. */
STVmLaunchScript stDefaultLaunchScript();

/* Reads a script file (host path).  Lines are "key value"; '#' starts a comment.  Keys absent
 * from the file keep their defaults.  On a fault the answer is false and pstrError names the
 * line and the reason; the script then holds the defaults, so that a broken file never half
 * applies. */
bool bReadLaunchScript(const char *pszHostPath, STVmLaunchScript *pScript, std::string *pstrError);

#endif /* KP_VM_LAUNCHSCRIPT_H */
