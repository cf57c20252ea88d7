/*
 * The Zezad automaton, read back from what bison made of Grammar.y in this build: its -v report
 * and the tables our skeleton printed.  The rest of the compiler names rules by number (the
 * analysis dispatches on tree shapes the rules build, the error recovery on the states holding an
 * `error` entry), so the grammar must not drift: sizes, the numbers of the mid-rule actions, every
 * shift/reduce conflict by rule and lookahead, the error entries and the rules that read the
 * scanner's token text are all checked here against the documented automaton, and so are the
 * rule tables the driver reads while it compiles (each rule's symbols).  The report's lines have a
 * handful of fixed shapes, read by a small reader (CXReportLine) rather than regular expressions,
 * whose library code was most of this file's build and all of its warnings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

/* One line of the report, read left to right: each step answers whether the line goes on as
 * asked and, when it does, moves past what it read. */
class CXReportLine {
public:
    explicit CXReportLine(const std::string &s) : m_s(s) {}
    /* At least nMin spaces. */
    bool Spaces(size_t nMin)
    {
        const size_t nFrom = m_i;
        while (m_i < m_s.size() && m_s[m_i] == ' ')
            ++m_i;
        return m_i - nFrom >= nMin;
    }
    /* A run of characters other than spaces. */
    bool Word(std::string *pWord = nullptr)
    {
        const size_t nFrom = m_i;
        while (m_i < m_s.size() && m_s[m_i] != ' ')
            ++m_i;
        if (pWord)
            *pWord = m_s.substr(nFrom, m_i - nFrom);
        return m_i > nFrom;
    }
    /* A run of decimal digits. */
    bool Number(int *pn = nullptr)
    {
        const size_t nFrom = m_i;
        while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9')
            ++m_i;
        if (m_i == nFrom)
            return false;
        if (pn)
            *pn = std::stoi(m_s.substr(nFrom, m_i - nFrom));
        return true;
    }
    bool Text(const char *psz)
    {
        const size_t n = std::strlen(psz);
        if (m_s.compare(m_i, n, psz) != 0)
            return false;
        m_i += n;
        return true;
    }
    bool End() const { return m_i == m_s.size(); }
    /* What is left, taken. */
    std::string Rest()
    {
        std::string rest = m_s.substr(m_i);
        m_i = m_s.size();
        return rest;
    }

private:
    const std::string &m_s;
    size_t m_i = 0;
};

/* "   <lookahead> <what follows>": the lookahead, with the reader past its spaces. */
bool bLookaheadLine(CXReportLine &line, std::string *pLookahead)
{
    return line.Spaces(1) && line.Word(pLookahead) && line.Spaces(1);
}

/* "... reduce using rule <n> <anything>": the rule. */
bool bReduction(CXReportLine &line, int *pnRule)
{
    return line.Text("reduce using rule ") && line.Number(pnRule) && line.Text(" ");
}

/* "... shift, and go to state <n>" to the line's end. */
bool bShift(CXReportLine &line)
{
    return line.Text("shift, and go to state ") && line.Number() && line.End();
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string &Report()
{
    static const std::string text = ReadFile(std::string(KP_GRAMMAR_DIR) + "/Zezad.output");
    return text;
}

const std::string &Tables()
{
    static const std::string text = ReadFile(std::string(KP_GRAMMAR_DIR) + "/ZezadTables.inc");
    return text;
}

/* The value of "#define <name> <n>" or "#define <name> (<n>)", n perhaps negative; -1 without one. */
long Define(const std::string &name)
{
    const std::string head = "#define " + name + " ";
    for (size_t at = Tables().find(head); at != std::string::npos; at = Tables().find(head, at + 1)) {
        size_t i = at + head.size();
        if (i < Tables().size() && Tables()[i] == '(')
            ++i;
        const size_t nDigits = i + (i < Tables().size() && Tables()[i] == '-' ? 1 : 0);
        if (nDigits < Tables().size() && Tables()[nDigits] >= '0' && Tables()[nDigits] <= '9')
            return std::stol(Tables().substr(i));
    }
    return -1;
}

std::vector<long> Table(const std::string &name)
{
    std::vector<long> values;
    size_t at = Tables().find(" " + name + "[] =");
    if (at == std::string::npos)
        return values;
    size_t open = Tables().find('{', at);
    size_t close = Tables().find('}', open);
    std::istringstream in(Tables().substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(in, item, ','))
        if (item.find_first_of("-0123456789") != std::string::npos)
            values.push_back(std::stol(item));
    return values;
}

/* One state of the report: its number and its lines. */
struct STState {
    int nNumber;
    std::vector<std::string> lines;
};

std::vector<STState> States()
{
    std::vector<STState> states;
    std::istringstream in(Report());
    std::string line;
    while (std::getline(in, line)) {
        CXReportLine reader(line);
        int nState = 0;
        if (reader.Text("State ") && reader.Number(&nState) && reader.End()) {
            states.push_back({nState, {}});
            continue;
        }
        if (!states.empty())
            states.back().lines.push_back(line);
    }
    return states;
}

/* The grammar section of the report in full: rule number -> left side and right side (the
 * symbols' names; none for an empty rule). */
std::map<int, std::pair<std::string, std::vector<std::string>>> RuleSymbols()
{
    std::map<int, std::pair<std::string, std::vector<std::string>>> rules;
    size_t from = Report().find("\nGrammar\n");
    size_t to = Report().find("\nTerminals, with rules");
    std::istringstream in(Report().substr(from, to - from));
    std::string line, lhs;
    while (std::getline(in, line)) {
        /* "  <n> <lhs>: <rhs>" opens a left side, "  <n>    | <rhs>" continues it. */
        std::string rhs, word;
        int nRule = -1;
        CXReportLine reader(line);
        if (!reader.Spaces(0) || !reader.Number(&nRule) || !reader.Spaces(1))
            continue;
        if (reader.Text("|")) {
            reader.Text(" ");
            rhs = reader.Rest();
        } else if (reader.Word(&word) && word.size() > 1 && word.back() == ':') {
            lhs = word.substr(0, word.size() - 1);
            reader.Text(" ");
            rhs = reader.Rest();
        } else {
            continue;
        }
        std::vector<std::string> symbols;
        std::istringstream words(rhs);
        for (std::string word; words >> word;)
            if (word != "\xCE\xB5") /* the report's empty rule */
                symbols.push_back(word);
        rules[nRule] = {lhs, symbols};
    }
    return rules;
}

/* The grammar section of the report: rule number -> left side. */
std::map<int, std::string> Rules()
{
    std::map<int, std::string> rules;
    for (const auto &[nRule, sides] : RuleSymbols())
        rules[nRule] = sides.first;
    return rules;
}

/* The symbol names the skeleton printed (yytname), quotes and escapes as in the tables. */
std::vector<std::string> SymbolNames()
{
    std::vector<std::string> names;
    size_t at = Tables().find(" yytname[] =");
    if (at == std::string::npos)
        return names;
    size_t open = Tables().find('{', at);
    size_t close = Tables().find("};", open);
    const std::string body = Tables().substr(open + 1, close - open - 1);
    /* Each quoted item as written, its escapes kept. */
    for (size_t i = body.find('"'); i != std::string::npos; i = body.find('"', i + 1)) {
        std::string item;
        for (++i; i < body.size() && body[i] != '"'; ++i) {
            if (body[i] == '\\' && i + 1 < body.size())
                item += body[i++];
            item += body[i];
        }
        names.push_back(item);
    }
    return names;
}

} // namespace

TEST(Grammar, SizesOfTheAutomaton)
{
    ASSERT_FALSE(Report().empty()) << "no bison report in " << KP_GRAMMAR_DIR;
    ASSERT_FALSE(Tables().empty());
    EXPECT_EQ(Define("YYNTOKENS"), 329);
    EXPECT_EQ(Define("YYNNTS"), 392);
    EXPECT_EQ(Define("YYNRULES"), 1136);
    EXPECT_EQ(Define("YYNSTATES"), 2158);
    EXPECT_EQ(Define("YYLAST"), 10517);
    EXPECT_EQ(Define("YYMAXUTOK"), 584);

    std::vector<long> pact = Table("yypact");
    ASSERT_EQ(pact.size(), 2158u);
    EXPECT_EQ(std::count(pact.begin(), pact.end(), Define("YYPACT_NINF")), 936);
    EXPECT_EQ(Table("yytable").size(), 10518u);
    EXPECT_EQ(Table("yycheck").size(), 10518u);
    EXPECT_EQ(Table("yytranslate").size(), 585u);
    EXPECT_EQ(Table("yyr1").size(), 1137u);
    EXPECT_EQ(States().size(), 2158u);
}

TEST(Grammar, TokenTranslationKeepsTheCodesInOrder)
{
    std::vector<long> translate = Table("yytranslate");
    ASSERT_EQ(translate.size(), 585u);
    EXPECT_EQ(translate[0], 0);   /* end of input */
    EXPECT_EQ(translate[256], 1); /* error */
    EXPECT_EQ(translate[257], 2); /* the undefined symbol */
    EXPECT_EQ(translate[1], 2);
    for (int code = 258; code <= 583; code++)
        EXPECT_EQ(translate[code], code - 255) << code;
    EXPECT_EQ(translate[584], 2);
}

TEST(Grammar, MidRuleActionsSitAtTheNumbersTheRulesLeaveOut)
{
    static const int anMidRule[] = {
        1, 3, 5, 7, 9, 11, 13, 15, 29, 31, 46, 51, 53, 56, 59, 62, 84, 86, 89, 91, 122, 124,
        126, 128, 130, 132, 134, 136, 138, 140, 142, 144, 146, 148, 150, 152, 160, 162, 164, 166,
        168, 170, 172, 174, 176, 178, 180, 182, 184, 186, 188, 190, 192, 194, 196, 198, 200, 202,
        204, 206, 208, 210, 212, 214, 216, 218, 220, 222, 258, 260, 262, 264, 266, 481, 492, 499,
        542, 544, 546, 548, 579, 581, 583, 589, 591, 593, 595, 611, 613, 630, 632, 634, 636, 638,
        640, 644, 646, 648, 670, 672, 674, 676, 678, 680, 682, 684, 686, 688, 690, 692, 694, 696,
        698, 700, 702, 715, 717, 719, 721, 723, 725, 786, 826, 828, 830, 836, 838, 852, 854, 856,
        858, 859, 862, 863, 891, 897, 899, 901, 913, 915, 917, 919, 921, 923, 925, 927, 1133, 1134};
    std::map<int, std::string> rules = Rules();
    ASSERT_EQ(rules.size(), 1136u);
    EXPECT_EQ(rules[0], "$accept");
    EXPECT_EQ(rules[1], "$@1");
    EXPECT_EQ(rules[2], "unit");
    std::set<int> mid(std::begin(anMidRule), std::end(anMidRule));
    EXPECT_EQ(mid.size(), 148u);
    for (const auto &rule : rules) {
        if (rule.first == 0)
            continue;
        bool bMid = rule.second.compare(0, 2, "$@") == 0;
        EXPECT_EQ(bMid, mid.count(rule.first) == 1) << "rule " << rule.first << " " << rule.second;
    }
    /* Spot checks of left sides across the Parts' interleaving. */
    EXPECT_EQ(rules[111], "initial_value_operator");
    EXPECT_EQ(rules[112].empty(), false);
    EXPECT_EQ(rules[471], "unit_statements");
    EXPECT_EQ(rules[498], "inline_statements");
    EXPECT_EQ(rules[338], "element_type");
    EXPECT_EQ(rules[443], "array_type");
    EXPECT_EQ(rules[444], "array_type");
    EXPECT_EQ(rules[1135].empty(), false);
}

TEST(Grammar, ConflictsAreExactlyTheDocumentedShiftsByRuleAndLookahead)
{
    /* rule -> the lookahead sets of its conflicting states, one entry per state */
    std::map<int, std::multiset<std::string>> expected = {
        {301, {"LESS"}},
        {338, {"COMMA LESS", "LESS"}},
        {354, {"BYTE"}},
        {356, {"BYTE"}},
        {443, {"LESS"}},
        {444, {"LESS"}},
        {498, {"SEMICOLON"}},
        {565, {"LBRACKET"}},
        {820, {}},
        {888, {}},
        {955, {"COMMA RBRACKET", "LESS"}},
        {956, {"LESS TO UNTIL_CJK"}},
        {958, {"LESS TO UNTIL_CJK"}},
        {974, {"PLUS"}},
        {982, {"CARET"}},
        {1020, {"LBRACKET"}},
        {1025, {"COLON_NAME DOUBLE_COLON_NAME"}},
    };
    for (int i = 0; i < 4; i++)
        expected[820].insert("IDENTIFIER IDENTIFIER_ALT");
    for (int i = 0; i < 15; i++)
        expected[888].insert("COLON_NAME DOUBLE_COLON_NAME");

    std::map<int, std::multiset<std::string>> found;
    int nStates = 0, nCases = 0;
    for (const STState &state : States()) {
        std::map<int, std::set<std::string>> byRule;
        std::set<std::string> shifts;
        for (const std::string &line : state.lines) {
            /* "   <token>  [reduce using rule <n> (<lhs>)]" and "   <token>  shift, and go to state <n>" */
            CXReportLine reader(line);
            std::string token;
            int nRule = 0;
            if (!bLookaheadLine(reader, &token))
                continue;
            if (reader.Text("[") && bReduction(reader, &nRule) && line.back() == ']')
                byRule[nRule].insert(token);
            else if (bShift(reader))
                shifts.insert(token);
        }
        if (byRule.empty())
            continue;
        nStates++;
        for (const auto &rule : byRule) {
            std::string set;
            for (const std::string &token : rule.second) {
                /* resolved by shifting: the token shifts in this state */
                EXPECT_EQ(shifts.count(token), 1u) << "state " << state.nNumber << " " << token;
                set += (set.empty() ? "" : " ") + token;
                nCases++;
            }
            found[rule.first].insert(set);
        }
    }
    EXPECT_EQ(nStates, 34);
    EXPECT_EQ(nCases, 62);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(Report().find("reduce/reduce"), std::string::npos);
}

TEST(Grammar, SevenStatesHoldAnErrorEntry)
{
    int nShifts = 0;
    std::multiset<int> reductions;
    for (const STState &state : States()) {
        for (const std::string &line : state.lines) {
            CXReportLine reader(line);
            std::string token;
            int nRule = 0;
            if (!bLookaheadLine(reader, &token) || token != "error")
                continue;
            if (bShift(reader))
                nShifts++;
            else if (bReduction(reader, &nRule))
                reductions.insert(nRule);
        }
    }
    EXPECT_EQ(nShifts, 3); /* the three statement lists */
    EXPECT_EQ(reductions, (std::multiset<int>{338, 338, 443, 444}));
}

TEST(Grammar, RulesReadingTheTokenTextReduceWithoutALookahead)
{
    std::set<int> textRules = {1039, 1046, 1047, 1048, 1051, 1054, 1055};
    for (int r = 1066; r <= 1077; r++)
        textRules.insert(r);
    std::set<int> seen;
    for (const STState &state : States()) {
        int nActions = 0, nTextRule = -1;
        std::string lookahead;
        for (const std::string &line : state.lines) {
            /* "   <token>  <action> ...": an action is a shift, a reduction, accept, go to or error. */
            CXReportLine reader(line);
            std::string token;
            if (!bLookaheadLine(reader, &token))
                continue;
            CXReportLine action = reader;
            int nRule = 0;
            if (bReduction(reader, &nRule) && textRules.count(nRule)) {
                nTextRule = nRule;
                lookahead = token;
            }
            for (const char *pszAction : {"shift", "reduce", "accept", "go to", "error"})
                if (CXReportLine(action).Text(pszAction)) {
                    nActions++;
                    break;
                }
        }
        if (nTextRule < 0)
            continue;
        seen.insert(nTextRule);
        EXPECT_EQ(lookahead, "$default") << "state " << state.nNumber;
        EXPECT_EQ(nActions, 1) << "state " << state.nNumber << " reduces " << nTextRule;
    }
    EXPECT_EQ(seen, textRules);
}

TEST(Grammar, TwoTerminalsAppearInNoRule)
{
    size_t from = Report().find("Terminals unused in grammar");
    size_t to = Report().find("\nGrammar\n");
    ASSERT_NE(from, std::string::npos);
    std::string unused = Report().substr(from, to - from);
    EXPECT_NE(unused.find("\n    DOUBLE_COLON\n"), std::string::npos);
    EXPECT_NE(unused.find("\n    CONFIGURATION\n"), std::string::npos);
}

/* The driver reads each rule's symbols from tables the skeleton prints (yylhs, yyprhs, yyrhs,
 * yytname): while it compiles it checks from them which rules are statement-level.  They must
 * say what the report says, rule by rule.  And what the check relies on holds in the report too:
 * nothing an expression is made of derives a statement or a line end. */
TEST(Grammar, TheRuleTablesAgreeWithTheReportAndNoExpressionHoldsAStatement)
{
    const auto rules = RuleSymbols();
    const std::vector<long> lhs = Table("yylhs"), prhs = Table("yyprhs"), rhs = Table("yyrhs");
    const std::vector<std::string> names = SymbolNames();
    ASSERT_EQ(rules.size(), 1136u);
    ASSERT_EQ(lhs.size(), rules.size() + 1);
    ASSERT_EQ(prhs.size(), rules.size() + 1);
    /* The report quotes a token's alias as the tables do, less the escapes. */
    auto name = [&](long nSymbol) {
        const std::string s = nSymbol >= 0 && size_t(nSymbol) < names.size() ? names[size_t(nSymbol)] : "?";
        std::string plain;
        for (size_t i = 0; i < s.size(); ++i)
            plain += s[i] == '\\' && i + 1 < s.size() ? s[++i] : s[i];
        return plain;
    };
    for (const auto &[nReport, rule] : rules) {
        const size_t nTable = size_t(nReport) + 1; /* the tables count from 1 */
        EXPECT_EQ(name(lhs[nTable]), rule.first) << "rule " << nReport;
        if (nReport == 0)
            continue; /* `$accept: unit $end`, whose end the tables name by its alias */
        std::vector<std::string> symbols;
        for (size_t i = size_t(prhs[nTable]); i < rhs.size() && rhs[i] >= 0; ++i)
            symbols.push_back(name(rhs[i]));
        EXPECT_EQ(symbols, rule.second) << "rule " << nReport;
    }
    /* Every nonterminal whose rules hold a line end, directly or through others. */
    std::set<std::string> holding = {"line_end"};
    for (bool bMore = true; bMore;) {
        bMore = false;
        for (const auto &[nReport, rule] : rules) {
            if (holding.count(rule.first))
                continue;
            for (const std::string &symbol : rule.second) {
                if (holding.count(symbol)) {
                    holding.insert(rule.first);
                    bMore = true;
                    break;
                }
            }
        }
    }
    EXPECT_EQ(holding.count("statement"), 1u);
    EXPECT_EQ(holding.count("statements"), 1u);
    EXPECT_EQ(holding.count("expression"), 0u);
    EXPECT_EQ(holding.count("target"), 0u);
    EXPECT_EQ(holding.count("value"), 0u);
    EXPECT_EQ(holding.size(), 61u);
}
