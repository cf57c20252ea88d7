/*
 * What the "HTTP" object checks in an answer's header lines as the transfer hands them over,
 * one line at a time with its line end: their total size, and that the answer's lengths agree.
 *
 * A server may send header lines without end: libcurl holds each line to a size but nothing
 * holds their sum to one, so the object keeps its own ceiling over every byte of the status
 * lines and header lines of a send (interim answers included) and gives up past it.  An answer
 * whose Content-Length values differ (two lines, a list within one line, a value that is no
 * number, or a value continued on a folded line) is invalid under the HTTP/1.1 message rules:
 * libcurl takes one of the values and would read that many bytes as the body, so whichever it
 * took, the body could be the wrong one.  Identical values are allowed, as the rules allow them.
 *
 * Plain text in, a verdict out: the object and the fuzz target both drive it.
 */
#ifndef KP_VM_COM_ANSWERHEADERS_H
#define KP_VM_COM_ANSWERHEADERS_H

#include <cstddef>
#include <string>

enum class EHeaderVerdict {
    Taken,           /* the line is kept */
    TooLarge,        /* the lines of this send went past the ceiling */
    LengthsDisagree, /* the answer's Content-Length values are not one number */
};

class CXAnswerHeaderCheck {
public:
    explicit CXAnswerHeaderCheck(size_t cbMax) : m_cbMax(cbMax) {}

    /* A new send: nothing counted, no length seen. */
    void Reset();
    /* One line as the transfer hands it over (its CR LF or LF included). */
    EHeaderVerdict Take(const char *p, size_t cb);

private:
    EHeaderVerdict TakeLength(const std::string &value);

    size_t m_cbMax;
    size_t m_cbTaken = 0;
    std::string m_length;          /* the answer's length as digits without leading zeros; "" none yet */
    bool m_bLengthLine = false;    /* the last line was a Content-Length line */
};

#endif /* KP_VM_COM_ANSWERHEADERS_H */
