/*
 * Command lines with the Windows rules, as the device's C run time splits them into arguments:
 * blanks (space, tab) separate arguments; a double quote starts or ends a quoted part, inside
 * which blanks are kept; 2n backslashes before a quote give n backslashes and the quote acts,
 * 2n+1 give n backslashes and a literal quote; other backslashes are literal; inside a quoted
 * part, two quotes in a row give one literal quote.  Joining quotes an argument only when it
 * needs it, so that splitting the joined line gives the arguments back.
 */
#ifndef KP_COREDLL_PROCESSCOMMANDLINE_H
#define KP_COREDLL_PROCESSCOMMANDLINE_H

#include <string>
#include <vector>

namespace kp {

std::vector<std::u16string> SplitCommandLine(const std::u16string &line);
std::u16string JoinCommandLine(const std::vector<std::u16string> &args);

/* The program word that starts a command line when CreateProcessW gets no program: up to the
 * first blank, or the quoted text when it starts with a quote.  *pRest receives what follows,
 * without the blanks that separate it. */
std::u16string TakeProgramWord(const std::u16string &line, std::u16string *pRest);

} // namespace kp

#endif
