/*
 * Equivalent forms: random programs, each written in every spelling the language calls equal,
 * compiled through a compile request and the driver.  Every spelling must give the same unit,
 * byte for byte, and the same messages at the same places.
 *
 * A program is drawn from a seeded generator over the statements the compile_source fuzz
 * seeds reach (declarations, assignments, the one-line and block forms of IF, WHILE, LOOP,
 * counted FOR, SWITCH, GOTO and labels, BREAK and CONTINUE, host calls, STOP, and integer,
 * real, text and boolean expressions, text blocks, currency, numeric and character
 * literals), with now and then a name never declared or a label
 * never set so that messages are compared too.  It is held as lines of words; each form
 * renders the words again:
 *   - the keyword sets: French, English, a mix word by word, and the Chinese words that take a
 *     keyword's place (with the Chinese word lists on);
 *   - keyword case (upper, lower, mixed) and accents (taken off, or put on where there were
 *     none: keywords are matched without case and accents);
 *   - blanks: runs of spaces, tabs and no-break spaces where one blank stood, at a line's
 *     start and end too;
 *   - optional words: the article of a declaration, THEN, a plural type word, the synonyms of
 *     a counted loop's step;
 *   - fullwidth forms of operators, brackets, commas, quotes and digits, and the three points
 *     of a real number (ASCII, fullwidth, the ideographic full stop);
 *   - empty, blank and comment lines put anywhere (the first line included), comments after a
 *     statement, and CR LF line ends: the line records and the messages' lines are mapped back
 *     to the program's own lines before the comparison;
 *   - line ends alone, LF or CR LF chosen at each line end, text blocks' lines included, in
 *     every mode: a text block's lines are the same text whatever ends them;
 *   - literal spellings: a decimal integer and its hexadecimal twin of the same type, reals
 *     with and without exponent or with the 0r prefix, a currency written as a real or with
 *     0m and trailing zeros, character codes in decimal and hexadecimal, strings between
 *     straight, typographic or corner quotes (doubled quotes inside);
 *   - the plain form compiled with the Chinese word lists on, and all of the above at once.
 * Columns are compared where the form keeps them (case, accents, fullwidth, lines); a form that
 * changes a line's length is compared on message numbers and lines.
 *
 * The sample run in CI draws KP_EQUIVALENT_FORMS_PROGRAMS programs (default 150) from the seed
 * KP_EQUIVALENT_FORMS_SEED (default 106); the "long" label runs a larger count.
 */
#include "DriverUnitFixture.h"

#include "frontend/CompileRequest.h"
#include "frontend/CompilerProxy.h"
#include "frontend/MessageFactory.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

/* ---- Words ------------------------------------------------------------------------------ */

/* A keyword's spellings: French ones, English ones, and the Chinese word of the same token
 * where there is one (only found with the Chinese word lists on). */
struct STWord {
    const char16_t *apszFrench[3];
    const char16_t *apszEnglish[3];
    const char16_t *pszChinese;
};

enum EWord : int {
    W_IS, W_ARTICLE, W_INT, W_REAL, W_TEXT, W_BOOLEAN, W_CURRENCY, W_IF, W_THEN, W_ELSE, W_END, W_WHILE, W_LOOP,
    W_FOR, W_TO, W_STEP, W_SWITCH, W_CASE, W_OTHER, W_BREAK, W_CONTINUE, W_GOTO, W_STOP, W_AND, W_OR, W_NOT,
    W_MODULO, W_LET, W_COUNT
};

const STWord kaWords[W_COUNT] = {
    /* W_IS */ {{u"est"}, {u"is"}, nullptr},
    /* W_ARTICLE */ {{u"un"}, {u"un"}, nullptr},
    /* W_INT: "int" is another type than "entier"; the plural is the same word */
    {{u"entier", u"entiers"}, {u"entier", u"entiers"}, nullptr},
    {{u"réel", u"réels"}, {u"real", u"reals"}, nullptr},
    {{u"chaîne", u"chaînes"}, {u"string", u"strings"}, nullptr},
    {{u"booléen", u"booléens"}, {u"boolean", u"booleans"}, nullptr},
    {{u"monétaire", u"monétaires"}, {u"currency", u"currencies"}, nullptr},
    /* W_IF */ {{u"SI"}, {u"IF"}, nullptr},
    /* W_THEN */ {{u"ALORS"}, {u"THEN"}, u"那么"},
    /* W_ELSE */ {{u"SINON"}, {u"ELSE"}, u"否则"},
    /* W_END */ {{u"FIN"}, {u"END"}, u"结束"},
    /* W_WHILE */ {{u"TANTQUE"}, {u"WHILE"}, u"只要"},
    /* W_LOOP */ {{u"BOUCLE"}, {u"LOOP"}, nullptr},
    /* W_FOR */ {{u"POUR"}, {u"FOR"}, nullptr},
    /* W_TO */ {{u"A"}, {u"TO"}, nullptr},
    /* W_STEP: NOT, BY and STEP all take the step in a counted loop */
    {{u"PAS", u"par"}, {u"STEP", u"by"}, u"间距"},
    /* W_SWITCH */ {{u"SELON"}, {u"SWITCH"}, u"根据"},
    /* W_CASE */ {{u"CAS"}, {u"CASE"}, nullptr},
    /* W_OTHER */ {{u"AUTRE", u"AUTRES"}, {u"OTHER"}, nullptr},
    /* W_BREAK */ {{u"SORTIR"}, {u"BREAK"}, u"跳出"},
    /* W_CONTINUE */ {{u"CONTINUER"}, {u"CONTINUE"}, u"继续"},
    /* W_GOTO */ {{u"GOTO"}, {u"GOTO"}, u"跳到"},
    /* W_STOP */ {{u"STOP"}, {u"STOP"}, u"停止"},
    /* W_AND */ {{u"ET"}, {u"AND"}, u"并且"},
    /* W_OR */ {{u"OU"}, {u"OR"}, u"或者"},
    /* W_NOT */ {{u"PAS"}, {u"NOT"}, u"不"},
    /* W_MODULO */ {{u"modulo"}, {u"modulo"}, u"取模"},
    /* W_LET */ {{u"soit"}, {u"let"}, nullptr},
};

/* One word of a program line. */
struct STPiece {
    enum EKind { KEYWORD, NAME, INTEGER, REAL, TEXT, SYMBOL, TEXT_BLOCK } eKind;
    int nWord = -1;            /* KEYWORD: an EWord */
    std::string strText;       /* NAME, SYMBOL, TEXT: as written; INTEGER, REAL: the ASCII digits;
                                  TEXT_BLOCK: its lines, each ended by '\n' */
    bool bBlankBefore = true;  /* the plain form writes a blank in front */
    bool bOptional = false;    /* a word the optional-words form may leave out */
    std::vector<std::string> equal; /* other spellings of the same literal (UTF-8) */
};

struct STLine {
    std::vector<STPiece> pieces;
};

/* ---- The program generator ---------------------------------------------------------------- */

class CProgramGenerator {
public:
    explicit CProgramGenerator(uint32_t nSeed) : m_rng(nSeed) {}

    std::vector<STLine> Program()
    {
        m_lines.clear();
        m_nLabels = 0;
        m_bLabelAhead = false;
        Line({Name("i"), Key(W_IS), Article(), Key(W_INT)});
        Line({Name("n"), Key(W_IS), Article(), Key(W_INT)});
        Line({Name("r"), Key(W_IS), Article(), Key(W_REAL)});
        Line({Name("s"), Key(W_IS), Article("une"), Key(W_TEXT)});
        Line({Name("b"), Key(W_IS), Article(), Key(W_BOOLEAN)});
        if (Chance(2))
            Line({Name("m"), Key(W_IS), Article(), Key(W_CURRENCY)});
        if (Chance(3))
            Line({Key(W_LET), Name("k"), Sym("="), Integer()});
        const int nStatements = 3 + Pick(10);
        for (int i = 0; i < nStatements; ++i)
            Statement(0, false);
        return m_lines;
    }

    /* An expression alone, for the watch mode. */
    std::vector<STLine> Expression()
    {
        m_lines.clear();
        std::vector<STPiece> pieces;
        switch (Pick(4)) {
        case 0: IntegerExpression(pieces, 0, true); break;
        case 1: RealExpression(pieces, 0, true); break;
        case 2: pieces.push_back(TextBlock()); break; /* a watch that is only a text block */
        default: BooleanExpression(pieces, 0, true); break;
        }
        Line(pieces);
        return m_lines;
    }

    /* A statement of an external-language request: an assignment of a value or of a text block. */
    std::vector<STLine> ExternalStatement()
    {
        m_lines.clear();
        std::vector<STPiece> pieces{Name("s"), Sym("=")};
        if (Chance(2))
            pieces.push_back(TextBlock());
        else
            IntegerExpression(pieces, 1, true);
        Line(pieces);
        return m_lines;
    }

private:
    int Pick(int n) { return int(m_rng() % uint32_t(n)); }
    bool Chance(int n) { return Pick(n) == 0; }

    static STPiece Key(int nWord) { return STPiece{STPiece::KEYWORD, nWord, {}, true, false, {}}; }
    static STPiece Name(const char *psz) { return STPiece{STPiece::NAME, -1, psz, true, false, {}}; }
    static STPiece Sym(const char *psz, bool bBlank = true) { return STPiece{STPiece::SYMBOL, -1, psz, bBlank, false, {}}; }
    static STPiece Article(const char *psz = "un")
    {
        STPiece piece{STPiece::NAME, -1, psz, true, true, {}};
        return piece;
    }
    /* A literal piece with the spellings the language calls equal to it. */
    static STPiece Literal(STPiece::EKind eKind, std::vector<std::string> spellings)
    {
        STPiece piece{eKind, -1, spellings[0], true, false, {}};
        piece.equal.assign(spellings.begin() + 1, spellings.end());
        return piece;
    }
    STPiece Integer()
    {
        /* Ten characters or more make a 64-bit integer; a hexadecimal literal is one only past
         * 0x7FFFFFFE: the twins keep the type. */
        static const std::vector<std::string> kaBig[] = {
            {"1234567890", "01234567890", "0000001234567890"}, {"2147483647", "0x7FFFFFFF", "0X7fffffff"},
            {"99999999999", "0x174876E7FF", "099999999999"}, {"0x1F", "31", "0x0001f", "0X1f"},
            {"0x7fffffff", "2147483647", "02147483647"}, {"0XaB", "171", "0xAB"}};
        if (Chance(8))
            return Literal(STPiece::INTEGER, kaBig[Pick(6)]);
        const int n = Pick(Chance(3) ? 100000 : 20);
        char szHex[16];
        std::snprintf(szHex, sizeof szHex, Chance(2) ? "0x%X" : "0X%05x", unsigned(n));
        return Literal(STPiece::INTEGER, {std::to_string(n), szHex, "00" + std::to_string(n)});
    }
    STPiece Real()
    {
        static const std::vector<std::string> kaReals[] = {
            {"3.75", "375e-2", "0r3.75", "3.75E0"}, {"0.5", "5e-1", "0R0.5", "0.50"}, {"12.", "12.0", "1.2e1", "0r12."},
            {"1.5e2", "150.0", "15E1", "1.5e+2"}, {"2.25E-3", "0.00225", "225e-5"},
            {"12345678.50", "0m12345678.5", "0M12345678.500000", "12345678.500"}, {"7.0", "7e0", "0r7.0", "70e-1"},
            {"1e3", "1000.0", "1E+3", "0r1000."}};
        return Literal(STPiece::REAL, kaReals[Pick(8)]);
    }
    /* A text block of one to three lines, a blank one among them now and then. */
    STPiece TextBlock()
    {
        static const char *const kapszLines[] = {"abc", "x y", "", "  fin", "\tun ] deux", "caf\xC3\xA9"};
        std::string text;
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i)
            text += std::string(kapszLines[Pick(6)]) + "\n";
        return STPiece{STPiece::TEXT_BLOCK, -1, text, true, false, {}};
    }

    void Line(std::vector<STPiece> pieces)
    {
        if (!pieces.empty())
            pieces[0].bBlankBefore = false;
        m_lines.push_back(STLine{std::move(pieces)});
    }

    /* The variables: now and then a name nobody declared. */
    const char *IntegerName() { return Chance(40) ? "inconnu" : Chance(2) ? "i" : "n"; }

    void IntegerExpression(std::vector<STPiece> &out, int nDepth, bool bFirst)
    {
        const int nChoice = nDepth > 2 ? Pick(3) : Pick(9);
        switch (nChoice) {
        case 0: out.push_back(Integer()); break;
        case 1: out.push_back(Name(IntegerName())); break;
        case 2:
            out.push_back(Name("f"));
            out.push_back(Sym("(", false));
            out.push_back(Sym(")", false));
            break;
        case 3:
            out.push_back(Sym("("));
            IntegerExpression(out, nDepth + 1, false);
            out.push_back(Sym(")"));
            break;
        case 4:
            IntegerExpression(out, nDepth + 1, false);
            out.push_back(Key(W_MODULO));
            IntegerExpression(out, nDepth + 1, false);
            break;
        default: {
            static const char *const kapszOps[] = {"+", "-", "*", "/"};
            IntegerExpression(out, nDepth + 1, false);
            out.push_back(Sym(kapszOps[Pick(4)]));
            IntegerExpression(out, nDepth + 1, false);
            break;
        }
        }
        if (bFirst && !out.empty())
            out.front().bBlankBefore = true;
    }

    void RealExpression(std::vector<STPiece> &out, int nDepth, bool)
    {
        switch (nDepth > 1 ? Pick(2) : Pick(4)) {
        case 0: out.push_back(Real()); break;
        case 1: out.push_back(Name("r")); break;
        default:
            RealExpression(out, nDepth + 1, false);
            out.push_back(Sym(Chance(2) ? "*" : "+"));
            RealExpression(out, nDepth + 1, false);
            break;
        }
    }

    void BooleanExpression(std::vector<STPiece> &out, int nDepth, bool)
    {
        switch (nDepth > 1 ? Pick(2) : Pick(5)) {
        case 0:
        case 1: {
            static const char *const kapszCompare[] = {"=", "<", ">", "<=", ">=", "<>"};
            IntegerExpression(out, 2, false);
            out.push_back(Sym(kapszCompare[Pick(6)]));
            IntegerExpression(out, 2, false);
            break;
        }
        case 2:
            out.push_back(Name("b"));
            break;
        case 3:
            out.push_back(Sym("("));
            BooleanExpression(out, nDepth + 1, false);
            out.push_back(Sym(")"));
            out.push_back(Key(Chance(2) ? W_AND : W_OR));
            out.push_back(Sym("("));
            BooleanExpression(out, nDepth + 1, false);
            out.push_back(Sym(")"));
            break;
        default:
            out.push_back(Key(W_NOT));
            out.push_back(Sym("("));
            BooleanExpression(out, nDepth + 1, false);
            out.push_back(Sym(")"));
            break;
        }
    }

    /* A statement that fits on a line of its own or after THEN on the same line. */
    std::vector<STPiece> SimpleStatement(bool bInLoop)
    {
        std::vector<STPiece> pieces;
        switch (Pick(bInLoop ? 12 : 10)) {
        case 0:
        case 1:
            pieces.push_back(Name(IntegerName()));
            pieces.push_back(Sym("="));
            IntegerExpression(pieces, 0, true);
            break;
        case 2:
            pieces.push_back(Name("r"));
            pieces.push_back(Sym("="));
            if (Chance(6)) {
                /* Numeric and currency literals, each in its equal spellings. */
                static const std::vector<std::string> kaExact[] = {
                    {"0n12.5", "0N12.5"}, {"0n123456789012345678901234", "0N123456789012345678901234"},
                    {"0m12.5", "0M12.50", "0m12.500000", "0m12.5000009"}, {"0m7", "0m7.", "0M07.0"}};
                pieces.push_back(Literal(STPiece::REAL, kaExact[Pick(4)]));
                break;
            }
            RealExpression(pieces, 0, true);
            break;
        case 3: {
            pieces.push_back(Name("s"));
            pieces.push_back(Sym("="));
            if (Chance(3)) {
                pieces.push_back(TextBlock());
                break;
            }
            if (Chance(5)) {
                /* A character code, in decimal and in hexadecimal. */
                static const std::vector<std::string> kaCodes[] = {
                    {"0c65", "0cx41", "0C065", "0CX41"}, {"0c9", "0cx09", "0c009", "0cx9"}, {"0c255", "0cxFF", "0Cxff"}};
                pieces.push_back(Literal(STPiece::INTEGER, kaCodes[Pick(3)]));
                break;
            }
            static const std::vector<std::string> kaTexts[] = {
                {"\"abc\"", "\xE2\x80\x9C" "abc" "\xE2\x80\x9D", "\xE3\x80\x8E" "abc" "\xE3\x80\x8F"},
                {"\"x y\"", "\xE2\x80\x9C" "x y" "\xE2\x80\x9D"},
                {"\"a\"\"b\"", "\xE2\x80\x9C" "a\"\"b" "\xE2\x80\x9D", "\xE3\x80\x8E" "a\"\"b" "\xE3\x80\x8F"}};
            pieces.push_back(Literal(STPiece::TEXT, kaTexts[Pick(3)]));
            if (Chance(2)) {
                pieces.push_back(Sym("+"));
                pieces.push_back(Name("s"));
            }
            break;
        }
        case 4:
            pieces.push_back(Name("b"));
            pieces.push_back(Sym("="));
            BooleanExpression(pieces, 0, true);
            break;
        case 5:
            pieces.push_back(Name("i"));
            pieces.push_back(Sym(Chance(2) ? "+=" : "-="));
            IntegerExpression(pieces, 1, true);
            break;
        case 6:
            pieces.push_back(Name("n"));
            pieces.push_back(Sym(Chance(2) ? "++" : "--", false));
            break;
        case 7:
            pieces.push_back(Name("f"));
            pieces.push_back(Sym("(", false));
            pieces.push_back(Sym(")", false));
            break;
        case 8:
            if (m_nLabels > 0 || Chance(4)) {
                pieces.push_back(Key(W_GOTO));
                /* A label set earlier, one set later, or (rarely) one that is never set. */
                const int nLabel = Chance(8) ? 99 : m_nLabels > 0 && Chance(2) ? Pick(m_nLabels) : m_nLabels;
                if (nLabel == m_nLabels)
                    m_bLabelAhead = true;
                pieces.push_back(Name(("etiquette" + std::to_string(nLabel)).c_str()));
            } else {
                pieces.push_back(Key(W_STOP));
            }
            break;
        case 9:
            if (m_nLabels < 8 && !m_bLabelAhead && Chance(2)) {
                pieces.push_back(Key(W_STOP));
                break;
            }
            pieces.push_back(Name("i"));
            pieces.push_back(Sym("="));
            pieces.push_back(Name("i"));
            pieces.push_back(Sym("*"));
            pieces.push_back(Integer());
            break;
        default:
            pieces.push_back(Key(Chance(2) ? W_BREAK : W_CONTINUE));
            break;
        }
        pieces[0].bBlankBefore = false;
        return pieces;
    }

    void Body(int nDepth, bool bInLoop)
    {
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i)
            Statement(nDepth + 1, bInLoop);
    }

    void Statement(int nDepth, bool bInLoop)
    {
        const int nChoice = nDepth >= 2 ? 0 : Pick(12);
        switch (nChoice) {
        case 1: { /* IF on one line */
            std::vector<STPiece> pieces{Key(W_IF)};
            BooleanExpression(pieces, 0, true);
            STPiece then = Key(W_THEN);
            then.bOptional = true;
            pieces.push_back(then);
            for (STPiece &p : SimpleStatement(bInLoop)) {
                p.bBlankBefore = true;
                pieces.push_back(p);
            }
            if (Chance(2)) {
                pieces.push_back(Key(W_ELSE));
                for (STPiece &p : SimpleStatement(bInLoop)) {
                    p.bBlankBefore = true;
                    pieces.push_back(p);
                }
            }
            Line(pieces);
            break;
        }
        case 2: { /* IF block */
            std::vector<STPiece> pieces{Key(W_IF)};
            BooleanExpression(pieces, 0, true);
            STPiece then = Key(W_THEN);
            then.bOptional = true;
            pieces.push_back(then);
            Line(pieces);
            Body(nDepth, bInLoop);
            if (Chance(3)) { /* ELSE IF */
                std::vector<STPiece> elseIf{Key(W_ELSE), Key(W_IF)};
                BooleanExpression(elseIf, 0, true);
                elseIf.push_back(Key(W_THEN));
                Line(elseIf);
                Body(nDepth, bInLoop);
            }
            if (Chance(2)) {
                Line({Key(W_ELSE)});
                Body(nDepth, bInLoop);
            }
            Line({Key(W_END)});
            break;
        }
        case 3: { /* WHILE */
            std::vector<STPiece> pieces{Key(W_WHILE)};
            BooleanExpression(pieces, 0, true);
            Line(pieces);
            Body(nDepth, true);
            Line({Key(W_END)});
            break;
        }
        case 4: { /* LOOP */
            std::vector<STPiece> pieces{Key(W_LOOP)};
            if (Chance(2)) {
                pieces.push_back(Sym("("));
                pieces.push_back(Integer());
                pieces.push_back(Sym(")"));
            }
            Line(pieces);
            Body(nDepth, true);
            Line({Key(W_END)});
            break;
        }
        case 5: { /* counted FOR */
            std::vector<STPiece> pieces{Key(W_FOR), Name("i"), Sym("=")};
            IntegerExpression(pieces, 2, true);
            pieces.push_back(Key(W_TO));
            IntegerExpression(pieces, 2, true);
            if (Chance(2)) {
                pieces.push_back(Key(W_STEP));
                pieces.push_back(Integer());
            }
            Line(pieces);
            Body(nDepth, true);
            Line({Key(W_END)});
            break;
        }
        case 6: { /* SWITCH */
            Line({Key(W_SWITCH), Name("n")});
            const int nCases = 1 + Pick(3);
            for (int c = 0; c < nCases; ++c) {
                std::vector<STPiece> pieces{Key(W_CASE), Integer()};
                if (Chance(2)) {
                    pieces.push_back(Sym(",", false));
                    pieces.push_back(Integer());
                }
                Line(pieces);
                Body(nDepth, bInLoop);
            }
            if (Chance(2)) {
                Line({Key(W_OTHER), Key(W_CASE)});
                Body(nDepth, bInLoop);
            }
            Line({Key(W_END)});
            break;
        }
        case 7: /* a label */
            if (m_nLabels < 8) {
                Line({Name(("etiquette" + std::to_string(m_nLabels++)).c_str()), Sym(":", false)});
                m_bLabelAhead = false;
                break;
            }
            [[fallthrough]];
        default:
            Line(SimpleStatement(bInLoop));
            break;
        }
    }

    std::mt19937 m_rng;
    std::vector<STLine> m_lines;
    int m_nLabels = 0;
    bool m_bLabelAhead = false; /* a GOTO names the next label: it must be set */
};

/* ---- Forms --------------------------------------------------------------------------------- */

enum ELanguage { LANGUAGE_FRENCH, LANGUAGE_ENGLISH, LANGUAGE_MIXED, LANGUAGE_CHINESE };
enum ECase { CASE_AS_LISTED, CASE_UPPER, CASE_LOWER, CASE_MIXED };

struct STForm {
    const char *pszName;
    ELanguage eLanguage = LANGUAGE_FRENCH;
    ECase eCase = CASE_AS_LISTED;
    bool bAccents = false;   /* accents taken off or put on */
    bool bBlanks = false;    /* runs of blanks */
    bool bOptional = false;  /* optional words left out, synonyms */
    bool bFullwidth = false; /* fullwidth punctuation, digits and points */
    bool bLines = false;     /* empty, blank and comment lines; comments after statements; CR LF */
    bool bChineseLists = false;
    bool bLineEnds = false;  /* LF or CR LF at each line end, in every mode */
    bool bLiterals = false;  /* the literals' equal spellings */
    bool bKeepsColumns() const { return eLanguage == LANGUAGE_FRENCH && !bBlanks && !bOptional && !bLiterals; }
};

const STForm kaForms[] = {
    {"English keywords", LANGUAGE_ENGLISH},
    {"French and English keywords mixed", LANGUAGE_MIXED},
    {"upper-case keywords", LANGUAGE_FRENCH, CASE_UPPER},
    {"lower-case keywords", LANGUAGE_FRENCH, CASE_LOWER},
    {"mixed-case keywords", LANGUAGE_MIXED, CASE_MIXED},
    {"accents", LANGUAGE_FRENCH, CASE_AS_LISTED, true},
    {"blanks", LANGUAGE_FRENCH, CASE_AS_LISTED, false, true},
    {"optional words", LANGUAGE_FRENCH, CASE_AS_LISTED, false, false, true},
    {"fullwidth forms", LANGUAGE_FRENCH, CASE_AS_LISTED, false, false, false, true},
    {"empty, blank and comment lines", LANGUAGE_FRENCH, CASE_AS_LISTED, false, false, false, false, true},
    {"the Chinese word lists on", LANGUAGE_FRENCH, CASE_AS_LISTED, false, false, false, false, false, true},
    {"Chinese keywords", LANGUAGE_CHINESE, CASE_AS_LISTED, false, false, false, false, false, true},
    {"everything at once", LANGUAGE_MIXED, CASE_MIXED, true, true, true, true, true, false},
    {"everything at once, Chinese", LANGUAGE_CHINESE, CASE_MIXED, true, true, true, true, true, true},
    {"line ends", LANGUAGE_FRENCH, CASE_AS_LISTED, false, false, false, false, false, false, true},
    {"literal spellings", LANGUAGE_FRENCH, CASE_AS_LISTED, false, false, false, false, false, false, false, true},
    {"literal spellings and line ends, fullwidth", LANGUAGE_FRENCH, CASE_AS_LISTED, false, false, false, true, false, false,
     true, true},
};

char16_t Upper(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return char16_t(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 32);
    return c;
}

char16_t Lower(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 32);
    return c;
}

/* The letter without its accent, for the accented letters the keywords hold. */
char16_t Plain(char16_t c)
{
    switch (c) {
    case u'é': case u'è': case u'ê': return u'e';
    case u'É': case u'È': case u'Ê': return u'E';
    case u'î': return u'i';
    case u'Î': return u'I';
    case u'â': return u'a';
    case u'Â': return u'A';
    default: return c;
    }
}

std::u16string Widen(const std::string &s)
{
    return std::u16string(s.begin(), s.end());
}

/* A rendered program: its text and, for each of its lines, the program line it holds (-1 for
 * a line the form put in). */
struct STRendering {
    std::u16string text;
    std::vector<int> lineOfProgram;
};

/* The numbers a text block's lines take in a rendering's line map (past any program line). */
enum : int { BLOCK_LINES = 100000 };

class CRenderer {
public:
    CRenderer(const STForm &form, uint32_t nSeed) : m_form(form), m_rng(nSeed) {}

    STRendering Render(const std::vector<STLine> &lines)
    {
        STRendering out;
        const char16_t *pszEnd = m_form.bLines && Chance(2) ? u"\r\n" : u"\n";
        auto endLine = [&](int nProgramLine) {
            out.text += m_form.bLineEnds ? (Chance(2) ? u"\r\n" : u"\n") : pszEnd;
            out.lineOfProgram.push_back(nProgramLine);
        };
        for (size_t iLine = 0; iLine < lines.size(); ++iLine) {
            while (m_form.bLines && Chance(3)) {
                switch (Pick(3)) {
                case 0: break;
                case 1: out.text += u"  \t"; break;
                default: out.text += u"// une note: SI FIN \"x\""; break;
                }
                endLine(-1);
            }
            if (m_form.bBlanks && Chance(2))
                out.text += Blanks();
            const std::vector<STPiece> &pieces = lines[iLine].pieces;
            for (size_t i = 0; i < pieces.size(); ++i) {
                const STPiece &piece = pieces[i];
                if (piece.bOptional && m_form.bOptional && Chance(2))
                    continue;
                if (piece.bBlankBefore)
                    out.text += m_form.bBlanks ? Blanks() : u" ";
                if (piece.eKind == STPiece::TEXT_BLOCK) {
                    /* The block's lines, each its own line of the rendering (numbered apart from
                     * the program's lines, the same in every form), closed on a line of its own. */
                    out.text += m_form.bFullwidth && Chance(2) ? u"\uFF3B" : u"[";
                    int nBlockLine = 0;
                    endLine(int(iLine));
                    for (size_t nFrom = 0; nFrom < piece.strText.size();) {
                        const size_t nEnd = piece.strText.find('\n', nFrom);
                        out.text += kptest::Utf16(piece.strText.substr(nFrom, nEnd - nFrom));
                        endLine(BLOCK_LINES + int(iLine) * 64 + ++nBlockLine);
                        nFrom = nEnd + 1;
                    }
                    out.text += m_form.bFullwidth && Chance(2) ? u"\uFF3D" : u"]";
                    continue;
                }
                out.text += Word(piece);
            }
            if (m_form.bBlanks && Chance(3))
                out.text += Blanks();
            if (m_form.bLines && Chance(4))
                out.text += u" // après";
            if (iLine + 1 < lines.size() || (m_form.bLines && Chance(2)))
                endLine(int(iLine));
            else
                out.lineOfProgram.push_back(int(iLine)); /* the last line, left open */
        }
        return out;
    }

private:
    int Pick(int n) { return int(m_rng() % uint32_t(n)); }
    bool Chance(int n) { return Pick(n) == 0; }

    std::u16string Blanks()
    {
        static const char16_t kaBlanks[] = {u' ', u'\t', u'\u00A0'};
        std::u16string s;
        const int n = 1 + Pick(4);
        for (int i = 0; i < n; ++i)
            s += kaBlanks[Pick(3)];
        return s;
    }

    std::u16string Keyword(int nWord)
    {
        const STWord &word = kaWords[nWord];
        ELanguage eLanguage = m_form.eLanguage;
        if (eLanguage == LANGUAGE_CHINESE && (!word.pszChinese || Chance(4)))
            eLanguage = LANGUAGE_MIXED;
        if (eLanguage == LANGUAGE_CHINESE)
            return word.pszChinese;
        if (eLanguage == LANGUAGE_MIXED)
            eLanguage = Chance(2) ? LANGUAGE_FRENCH : LANGUAGE_ENGLISH;
        const char16_t *const *apsz = eLanguage == LANGUAGE_ENGLISH ? word.apszEnglish : word.apszFrench;
        int nSpellings = 0;
        while (nSpellings < 3 && apsz[nSpellings])
            nSpellings++;
        /* Plural type words and the step's synonyms are optional spellings. */
        std::u16string s = apsz[m_form.bOptional ? Pick(nSpellings) : 0];
        for (char16_t &c : s) {
            if (m_form.bAccents) {
                if (Plain(c) != c)
                    c = Plain(c);
                else if ((c == u'e' || c == u'E') && Chance(3))
                    c = c == u'e' ? u'é' : u'É';
            }
            switch (m_form.eCase) {
            case CASE_UPPER: c = Upper(c); break;
            case CASE_LOWER: c = Lower(c); break;
            case CASE_MIXED: c = Chance(2) ? Upper(c) : Lower(c); break;
            default: break;
            }
        }
        return s;
    }

    /* ASCII punctuation and digits, some of them fullwidth. */
    std::u16string Wide(const std::string &s)
    {
        std::u16string out;
        for (char c : s) {
            const bool bWide = m_form.bFullwidth && c > ' ' && c < 0x7F && Chance(2);
            out += bWide ? char16_t(c + 0xFEE0) : char16_t(c);
        }
        return out;
    }

    std::u16string Word(const STPiece &piece)
    {
        if (m_form.bLiterals && !piece.equal.empty()) {
            const int n = Pick(int(piece.equal.size()) + 1);
            if (n > 0)
                return kptest::Utf16(piece.equal[size_t(n - 1)]);
        }
        switch (piece.eKind) {
        case STPiece::KEYWORD:
            return Keyword(piece.nWord);
        case STPiece::NAME:
            return Widen(piece.strText);
        case STPiece::TEXT: {
            /* Written with its straight quotes, the fullwidth form's own where it takes them. */
            std::u16string text = kptest::Utf16(piece.strText);
            if (m_form.bFullwidth && Chance(2))
                text.front() = text.back() = u'\uFF02';
            return text;
        }
        case STPiece::INTEGER:
        case STPiece::REAL: {
            /* The zero and the point of a prefixed literal (0c, 0m, 0n, 0r) are ASCII only; a
             * hexadecimal literal's zero may be fullwidth too. */
            const std::string &t = piece.strText;
            const bool bPrefixed = t.size() > 1 && t[0] == '0' && std::isalpha(static_cast<unsigned char>(t[1])) &&
                                   t[1] != 'x' && t[1] != 'X';
            std::u16string s;
            for (size_t i = 0; i < t.size(); ++i) {
                const char c = t[i];
                if (bPrefixed && (i == 0 || c == '.')) {
                    s += char16_t(c);
                } else if (c == '.' && m_form.bFullwidth) {
                    static const char16_t kaPoints[] = {u'.', u'\uFF0E', u'\u3002'};
                    s += kaPoints[Pick(3)];
                } else {
                    s += Wide(std::string(1, c));
                }
            }
            return s;
        }
        case STPiece::SYMBOL:
            if (piece.strText == "," && m_form.bFullwidth && Chance(3))
                return u"\u3001";
            return Wide(piece.strText);
        default:
            return Wide(piece.strText);
        }
    }

    const STForm &m_form;
    std::mt19937 m_rng;
};

/* ---- What a compilation gives -------------------------------------------------------------- */

uint32_t U32At(const std::vector<BYTE> &unit, size_t i)
{
    return uint32_t(unit[i]) | uint32_t(unit[i + 1]) << 8 | uint32_t(unit[i + 2]) << 16 | uint32_t(unit[i + 3]) << 24;
}

struct STMessage {
    DWORD nNumber;
    int nLine;
    int nColumn;
};

struct STOutcome {
    int nAnswer = 0;
    std::vector<BYTE> unit;
    std::vector<STMessage> messages;
};

/* The outcome with the lines mapped back to the program's: the line records of the unit's
 * line table (1-based; 0 and 65535 mark no line and the routine's end) and the messages'
 * lines (0-based).  A line the form put in maps to -2, which no program line equals. */
void MapLines(STOutcome *pOutcome, const std::vector<int> &lineOfProgram)
{
    auto map = [&](int nLine) { return nLine >= 0 && size_t(nLine) < lineOfProgram.size() ? lineOfProgram[nLine] : -2; };
    std::vector<BYTE> &unit = pOutcome->unit;
    if (unit.size() >= 20) {
        for (size_t i = U32At(unit, 16) + 2; i + 8 <= unit.size(); i += 8) {
            const uint32_t nLine = U32At(unit, i);
            if (nLine == 0xFFFFFFFF)
                break;
            if (nLine == 0 || nLine == 65535)
                continue;
            const uint32_t nMapped = uint32_t(map(int(nLine) - 1) + 1);
            for (int b = 0; b < 4; ++b)
                unit[i + size_t(b)] = BYTE(nMapped >> (8 * b));
        }
    }
    for (STMessage &m : pOutcome->messages)
        m.nLine = map(m.nLine);
}

std::string ShowMessages(const std::vector<STMessage> &messages, bool bColumns)
{
    std::string s;
    for (const STMessage &m : messages) {
        s += std::to_string(m.nNumber) + "@" + std::to_string(m.nLine);
        if (bColumns)
            s += ":" + std::to_string(m.nColumn);
        s += " ";
    }
    return s;
}

/* Where two units differ: the first byte, then the two disassemblies when the code differs, or
 * the two line tables. */
std::string UnitDifference(const std::vector<BYTE> &a, const std::vector<BYTE> &b)
{
    if (a == b)
        return "equal";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    std::string s = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
                    std::to_string(i) + "\n";
    const std::string codeA = DisassembleUnit(a.data(), a.size()), codeB = DisassembleUnit(b.data(), b.size());
    if (codeA != codeB)
        return s + "plain code:\n" + codeA + "\nform code:\n" + codeB;
    auto lines = [](const std::vector<BYTE> &unit) {
        std::string t;
        if (unit.size() < 20)
            return t;
        for (size_t j = U32At(unit, 16) + 2; j + 8 <= unit.size() && U32At(unit, j) != 0xFFFFFFFF; j += 8)
            t += "(" + std::to_string(U32At(unit, j)) + "," + std::to_string(U32At(unit, j + 4)) + ")";
        return t;
    };
    return s + "plain lines " + lines(a) + "\nform lines  " + lines(b);
}

std::string Utf8Of(const std::u16string &s)
{
    return kptest::Utf8(s.c_str());
}

/* A compile service of its own (the Chinese word lists are chosen before its tables are
 * built), bound to the fixture's host, with a request on it. */
struct STService {
    IXCompilerService *pService = nullptr;
    IXCompileRequest *pRequest = nullptr;
};

class EquivalentFormsTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        AddHostRoutineF();
        m_chinese.pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        ASSERT_NE(m_chinese.pService, nullptr);
        m_chinese.pService->EnableChineseKeywords();
        ASSERT_EQ(m_chinese.pService->BindHost(static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))), 1);
        auto *pTarget = static_cast<IXCompileTarget *>(m_Host.Object(VMCOMPILE_OBJECT_TARGET));
        ASSERT_EQ(m_chinese.pService->Compile(HostContext(), pTarget, 0), 1);
        m_chinese.pRequest = static_cast<IXCompileRequest *>(m_chinese.pService->CreateParserSession(5));
        ASSERT_NE(m_chinese.pRequest, nullptr);
    }
    void TearDown() override
    {
        if (m_chinese.pService)
            m_chinese.pService->Release();
        DriverUnitFixture::TearDown();
    }

    STOutcome Compile(const std::u16string &source, DWORD dwMode, bool bChineseLists)
    {
        IXCompileRequest *pRequest = bChineseLists ? m_chinese.pRequest : m_pRequest;
        STCompileDescriptor d{};
        d.pszSource = source.c_str();
        d.dwMode = dwMode;
        STOutcome outcome;
        outcome.nAnswer = pRequest->Run(&d);
        if (d.pResult) {
            outcome.unit.assign(d.pResult->pbCode, d.pResult->pbCode + d.pResult->cbCode);
            pRequest->FreeResult(d.pResult);
        }
        auto *pFactory = static_cast<CXMessageFactory *>(
            static_cast<CXCompileRequest *>(pRequest)->GetProxy()->Context()->m_pMessageFactory);
        for (int i = 0; i < pFactory->GetCount(); ++i) {
            IXCompileMessage *pMessage = pFactory->MessageAt(i);
            STMessagePosition pos{};
            pMessage->GetPosition(&pos);
            outcome.messages.push_back(STMessage{pMessage->GetNumber(), pos.nStartLine, pos.nStartColumn});
        }
        return outcome;
    }

    static std::u16string Plain(const std::vector<STLine> &lines, std::vector<int> *pLineOfProgram)
    {
        static const STForm kPlain = {"plain"};
        STRendering r = CRenderer(kPlain, 0).Render(lines);
        *pLineOfProgram = r.lineOfProgram;
        return r.text;
    }

    /* Every form of the program against its plain form; the number of comparisons made. */
    int CompareForms(const std::vector<STLine> &lines, DWORD dwMode, uint32_t nSeed, int *pnFailures)
    {
        std::vector<int> plainLines;
        const std::u16string plain = Plain(lines, &plainLines);
        STOutcome base = Compile(plain, dwMode, false);
        MapLines(&base, plainLines);
        int nCompared = 0;
        for (size_t iForm = 0; iForm < sizeof kaForms / sizeof kaForms[0]; ++iForm) {
            const STForm &form = kaForms[iForm];
            if (dwMode != COMPILE_MODE_UNIT && form.bLines)
                continue; /* an expression is one line */
            const STRendering r = CRenderer(form, nSeed * 31 + uint32_t(iForm)).Render(lines);
            STOutcome outcome = Compile(r.text, dwMode, form.bChineseLists);
            MapLines(&outcome, r.lineOfProgram);
            ++nCompared;
            const bool bColumns = form.bKeepsColumns();
            const bool bSame = outcome.nAnswer == base.nAnswer && outcome.unit == base.unit &&
                               ShowMessages(outcome.messages, bColumns) == ShowMessages(base.messages, bColumns);
            if (!bSame && ++*pnFailures <= 8) {
                ADD_FAILURE() << "form \"" << form.pszName << "\" of program " << nSeed << " (mode " << dwMode
                              << ") differs:\n--- plain (answer " << base.nAnswer << ", messages "
                              << ShowMessages(base.messages, true) << "):\n" << Utf8Of(plain) << "\n--- form (answer "
                              << outcome.nAnswer << ", messages " << ShowMessages(outcome.messages, true) << "):\n"
                              << Utf8Of(r.text) << "\n--- units " << UnitDifference(base.unit, outcome.unit);
            }
        }
        return nCompared;
    }

    STService m_chinese;
};

int EnvironmentCount(const char *pszName, int nDefault)
{
    const char *psz = std::getenv(pszName);
    return psz && *psz ? std::atoi(psz) : nDefault;
}

} // namespace

TEST_F(EquivalentFormsTest, EveryFormOfARandomProgramGivesTheSameUnitAndMessages)
{
    const int nPrograms = EnvironmentCount("KP_EQUIVALENT_FORMS_PROGRAMS", 150);
    const uint32_t nSeed = uint32_t(EnvironmentCount("KP_EQUIVALENT_FORMS_SEED", 106));
    int nFailures = 0, nCompared = 0, nFailedPlain = 0;
    for (int i = 0; i < nPrograms; ++i) {
        const uint32_t nProgram = nSeed * 100003u + uint32_t(i);
        CProgramGenerator generator(nProgram);
        const std::vector<STLine> program = generator.Program();
        nCompared += CompareForms(program, COMPILE_MODE_UNIT, nProgram, &nFailures);
        const std::vector<STLine> expression = generator.Expression();
        nCompared += CompareForms(expression, COMPILE_MODE_WATCH, nProgram, &nFailures);
        nCompared += CompareForms(expression, COMPILE_MODE_WATCH3, nProgram, &nFailures);
        nCompared += CompareForms(generator.ExternalStatement(), COMPILE_MODE_EXTERNAL, nProgram, &nFailures);
        std::vector<int> lines;
        if (Compile(Plain(program, &lines), COMPILE_MODE_UNIT, false).nAnswer == 0)
            ++nFailedPlain;
    }
    EXPECT_EQ(nFailures, 0) << "of " << nCompared << " comparisons";
    /* The programs reach both sides: most compile, some are refused with messages. */
    EXPECT_LT(nFailedPlain, nPrograms);
    std::printf("%d programs, %d comparisons, %d plain forms refused\n", nPrograms, nCompared, nFailedPlain);
}

