/*
 * Every construct the grammar takes either reaches the unit or is refused with a message: one
 * table of small sources, each compiled through a compile request and the driver with its
 * construct and without it.  A unit compiled with the construct must differ from the one
 * without (its code, or the whole unit for declarations and annotations, whose mark is in the
 * frame and descriptor blocks), or the compilation with it must fail with a message.  A
 * construct accepted and dropped without a word looks like success; this is the check that
 * finds it.  The few constructs that by design add nothing to a unit are listed apart with
 * their reason, and must give the same unit as their source without them.
 */
#include "DriverUnitFixture.h"

#include "frontend/CompileDriver.h"
#include "frontend/CompilerProxy.h"
#include "frontend/Parser.h"
#include "frontend/ParserSession.h"
#include "frontend/ReservedWordCode.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

/* The driver's parse as the compiler runs it (the service's keyword table and word lists), with
 * the reduction trace on: the rules each compilation reduced, in gpTracedRules while it is set. */
std::vector<int> *gpTracedRules = nullptr;
// Written at the end of CXTracedDriverParse::Parse and left alone by the ordinary parser, so it
// means something only while the traced parse is installed. The next compilation overwrites it,
// which is why ExpectEveryRowPresent copies it between its two runs.
bool gbTracedSyntaxError = false; /* the last traced parse reported a syntax error */

// Takes the place of the driver's own parse while gpfnNewDriverParse points at
// NewTracedDriverParse. Parse fills the context and keeps the outcome, Root hands the tree to the
// driver when that outcome allows it, TreeAccess gives the means to walk the tree, and FreeTree
// and Destroy end it. The trace callback and the syntax error flag are all it adds for the tests,
// so units compiled through it can be held to the same checks as those of the ordinary parse.
class CXTracedDriverParse final : public IXDriverParse {
public:
    // The context is built on the proxy, seen as IXCompilerService, and m_access on the context's
    // own node store, so the tree that the parse builds is the one the driver later walks. This
    // class takes no reference on the proxy itself, so the proxy has to outlive the parse object.
    explicit CXTracedDriverParse(CXCompilerProxy *pProxy)
        : m_context(static_cast<IXCompilerService *>(pProxy)), m_access(m_context.Store())
    {
        // Keyword table and word lists come from the proxy passed in, not from a fixed set. A
        // parse made for the service that UseChineseKeywords sets up therefore reads with that
        // service's words, and one made for the fixture's first service with the first one's. They
        // have to be in place before Parse hands over a source, because the words decide which
        // terminals the parser gets to see.
        m_context.SetKeywordTable(pProxy->Context()->m_pKeywordTable, ReservedWordCode);
        m_context.SetStoredWordLookup(ReservedWordStored);
        m_context.SetWordLists(pProxy->GetWordLists());
    }
    virtual ~CXTracedDriverParse() = default;

    // Sets the text, runs the parser on it with Trace as the callback, and keeps the outcome in
    // m_nResult for Root. When SetSourceText refuses the text, the parser is not run at all: the
    // result is PARSE_ABANDONED, no rule is traced, Root gives null and the syntax error flag is
    // set.
    void Parse(const WCHAR *pszSource, int cch, const WCHAR *pszMarker, BOOL bStringsSpanLines, bool bAppendLineEnd) override
    {
        // BOOL is an integer type, so the comparison turns each nonzero value into true. The
        // setting goes in ahead of SetSourceText, before the context has any text to read.
        m_context.m_bStringsSpanLines = bStringsSpanLines != FALSE;
        m_nResult = m_context.SetSourceText(pszSource, cch, pszMarker, bAppendLineEnd)
                        ? ParseZezad(&m_context, &CXTracedDriverParse::Trace, nullptr)
                        : PARSE_ABANDONED;
        // Both halves are needed. Error recovery lets a bison parser go on after a fault and still
        // accept the source, and then m_bErrorReported is what tells of the fault. When
        // SetSourceText refuses the text no parser has run to report anything, and then the result
        // tells of it.
        gbTracedSyntaxError = m_context.m_bErrorReported || m_nResult != PARSE_ACCEPTED;
    }
    // Gives null unless the parser accepted the source and the context holds no failure, so the
    // driver is not handed part of a tree. The nodes belong to the context's store, and the
    // pointer is good until FreeTree.
    CNod *Root() override { return m_nResult == PARSE_ACCEPTED && !m_context.bFailed() ? m_context.pRoot() : nullptr; }
    IXTreeAccess *TreeAccess() override { return &m_access; }
    // The context keeps the opposite fact, that a tall expression may occur, so the answer is its
    // negation. It speaks of the source parsed last and is to be asked after Parse.
    bool bShallowExpressions() override { return !m_context.m_bMayHoldTallExpression; }
    void FreeTree() override
    {
        m_context.Store().Free();
        // The root is cleared along with the nodes. m_nResult still says PARSE_ACCEPTED at this
        // point, so without this line Root would go on handing out a pointer into storage that has
        // been freed.
        m_context.SetRoot(nullptr);
    }
    // The object comes from new in NewTracedDriverParse and is deleted here by its own member, so
    // the caller must not touch it after this call. For the same reason it must not live on the
    // stack or be held by a pointer type that deletes it as well.
    void Destroy() override { delete this; }

private:
    // A static member, because ParseZezad takes a plain function and a pointer to go with it.
    // Parse passes nullptr for that pointer and the callback ignores its first argument, so the
    // rules go to the global gpTracedRules instead of to the object. Numbers are appended in the
    // order of reduction and repeats are kept, since CXRuleCoverage::Add needs to know how often
    // each rule was reduced.
    static void Trace(void *, int nRule)
    {
        // With no list set, the reductions are dropped. A compilation made between the recorded
        // runs therefore leaves no numbers in a row's trace.
        if (gpTracedRules)
            gpTracedRules->push_back(nRule);
    }

    // Declared ahead of m_access because members are built in the order of their declaration: the
    // constructor passes m_context.Store() on, which needs the context to exist already.
    // Destruction runs the other way round, so the access object goes before the store it walks.
    // Swapping the two declarations would break both.
    CXParserContext m_context;
    CXStoreTreeAccess m_access;
    // Starts as PARSE_ABANDONED, so Root answers null on an object whose Parse has not been called
    // yet.
    int m_nResult = PARSE_ABANDONED;
};

// Has the shape that gpfnNewDriverParse expects, so a single assignment puts the traced parse in
// place of the ordinary one for the compilations that follow. Without a proxy it returns null, as
// the constructor reads the proxy's keyword table and word lists at once and cannot do without
// them. The object returned is ended with Destroy, not with delete.
IXDriverParse *NewTracedDriverParse(CXCompilerProxy *pProxy)
{
    return pProxy ? new CXTracedDriverParse(pProxy) : nullptr;
}

// Put before a row's source in both of its compilations, so it weighs the same on each side and
// cannot cause a difference itself. It gives the rows a text s, integers x and y, an array t of
// five integers and a three by three array m. The last line ends with a line break, so a row
// begins on a line of its own. Names such as z, zz or inconnu are not declared here: a row either
// declares them itself or meets them as unknown names.
const char16_t kDeclarations[] = u"s est une chaîne\r\nx, y est un entier\r\nt est un tableau de 5 entiers\r\n"
                                 u"m est un tableau de 3 par 3 entiers\r\n";

// CODE compares what the fixture's Code takes out of the two units, UNIT compares all their bytes.
// CODE asks for more, because a change that shows elsewhere, in the line records for instance,
// does not count. A declaration may add no instruction at all, and its row would fail under CODE
// although the unit does hold it, so such rows take UNIT.
enum ECompare { CODE, UNIT };

// One comparison: a source with a construct, a source without it, and the part of the two units
// that has to differ. The second source is often more than nothing. For "FOR step" it is the same
// loop minus PAS 2, so a difference can come from the step alone; set against an empty source, the
// loop itself would make the difference and the step could be dropped unnoticed.
struct STPresenceRow {
    const char *pszConstruct; /* the grammar's construct, as the row names it */
    const char16_t *pszWith;
    // May be an empty string, as for "assignment"; the declarations put before it then make up the
    // whole source.
    const char16_t *pszWithout;
    // Has a say only when both sources compile. For a row whose construct is refused, the message
    // decides and this column is not looked at.
    ECompare eCompare;
    // Rows leave this out unless they need another mode, as the watched expression and the
    // external statements do. It stands last because the initialisers of an aggregate are matched
    // in order, so a value can be left out only at the end of the list.
    DWORD dwMode = COMPILE_MODE_UNIT;
};

/* The grammar's rules as bison read them (its report of this build): number, left side, right
 * side as the report prints it ("" for an empty rule). */
struct STGrammarRule {
    // The number bison gives the rule in its report. Coverage is looked up by this number and the
    // trace delivers numbers too, so the report and the parser have to come from the same grammar.
    // With a stale report a row would be credited with the wrong rule.
    int nRule;
    std::string lhs;
    std::vector<std::string> rhs;
    // Gives "lhs: A B", with one space before each symbol, and "lhs:" for an empty rule. The
    // exception lists below hold rules in this very form and are compared by plain equality, so an
    // entry has to repeat symbol names and spacing exactly, mid-rule names such as $@15 included.
    // Bison numbers those names in order, so an action added earlier in the grammar can change
    // them and make an entry miss its rule.
    std::string Text() const
    {
        std::string s = lhs + ":";
        for (const std::string &symbol : rhs)
            s += " " + symbol;
        return s;
    }
};

// Cuts the list of rules out of bison's report and reads it line by line with stream extraction,
// so the width of the columns does not matter. A file that cannot be opened and a report without
// the two headings both end in an empty list, not in an error; EveryGrammarRuleHasARow catches
// that case by demanding more than a thousand rules.
std::vector<STGrammarRule> GrammarRules()
{
    std::ifstream file(std::string(KP_GRAMMAR_DIR) + "/Zezad.output", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string report = text.str();
    // The line feeds around the word make it count only where it stands alone on its line, not
    // where it turns up inside other text of the report. The heading searched for next closes the
    // section. What follows it includes the parser's states, whose items are numbered lines too
    // and would otherwise be read as further rules.
    const size_t nFrom = report.find("\nGrammar\n");
    const size_t nTo = report.find("\nTerminals, with rules");
    std::vector<STGrammarRule> rules;
    if (nFrom == std::string::npos || nTo == std::string::npos)
        return rules;
    std::istringstream in(report.substr(nFrom, nTo - nFrom));
    // lhs is declared outside the loop because it has to outlive a line: an alternative that
    // begins with a bar names no left side and takes over that of the last line that did.
    std::string line, lhs;
    while (std::getline(in, line)) {
        /* "  <n> <lhs>: <rhs>" opens a left side, "  <n>    | <rhs>" continues it. */
        std::istringstream words(line);
        int nRule = -1;
        std::string word;
        // Blank lines and the heading do not open with a number, so the first extraction fails and
        // they are passed over. A number with nothing behind it is passed over too, as it gives
        // neither a left side nor a bar to go by.
        if (!(words >> nRule) || !(words >> word))
            continue;
        if (word != "|") {
            // A left side is at least one character and a colon. In a line such as "12
            // opt_variable_word: VARIABLE" the word read is "opt_variable_word:", and dropping its
            // last character leaves the name that goes into lhs. A word without the colon is no
            // left side: the line is skipped and lhs keeps its earlier value.
            if (word.size() < 2 || word.back() != ':')
                continue;
            lhs = word.substr(0, word.size() - 1);
        }
        STGrammarRule rule{nRule, lhs, {}};
        // The words that remain are the right side, one symbol each. The two bytes compared
        // against are the UTF-8 form of the Greek epsilon. Leaving that word out gives an empty
        // rule an empty vector, which is what pszReason tests for; any other mark for an empty
        // rule would be taken for a symbol, and the rule would then be asked to have a row.
        while (words >> word)
            if (word != "\xCE\xB5") /* the report's empty rule */
                rule.rhs.push_back(word);
        rules.push_back(rule);
    }
    return rules;
}

/* Terminals that the grammar takes and the scanner never makes (no reserved word, context word or
 * pattern gives them; INT_55_TYPE is a node kind that rules build; the second 已读 of the word list
 * stands behind the first, which every look-up finds): no source holds a rule that reads one. */
const char *const kapszTerminalsNeverMade[] = {"LESS_EQUAL_ALT", "BYTE_ALT", "AMPERSAND_ALT", "EXTRA_TYPE_WORD",
                                                "IDENTIFIER_ALT", "CHINESE_NUMBER", "INT_55_TYPE", "READ_CJK_2"};

/* Rules whose words the scanner cannot give where they would stand: a CJK keyword is found only
 * in the word contexts its entry of the keyword word list names.  的 (OF_CJK) is found only where
 * a type is read, and 从尾部 only right after 中每个 or 已选择 and the like (context 32), while 中每个
 * and 已读 leave context 32 and 行, 子串, 位置 and 每行 leave context 1: these forms cannot be
 * written. */
const char *const kapszRulesOutOfWordContext[] = {
    "for_each_clause_cjk: bitwise_expression IN_EACH_CJK EQUAL expression OF_CJK opt_element_word_cjk source_path_cjk for_each_option_cjk",
    "for_each_clause_cjk: bitwise_expression IN_EACH_CJK EQUAL expression OF_CJK opt_element_word_cjk source_path_cjk COMMA target for_each_option_cjk",
    "for_each_clause_cjk: bitwise_expression IN_EACH_CJK EQUAL expression OF_CJK opt_element_word_cjk source_path_cjk COMMA opt_target COMMA target for_each_option_cjk",
    "for_each_clause_cjk: bitwise_expression IN_EACH_CJK read_word_cjk OF_CJK opt_element_word_cjk source_path_cjk for_each_option_cjk",
    "for_each_clause_cjk: bitwise_expression IN_EACH_CJK read_word_cjk OF_CJK opt_element_word_cjk source_path_cjk COMMA target for_each_option_cjk",
    "for_each_clause_cjk: bitwise_expression IN_EACH_CJK read_word_cjk OF_CJK opt_element_word_cjk source_path_cjk COMMA opt_target COMMA target for_each_option_cjk",
    "opt_from_end_cjk: FROM_END_CJK",
};

/* The unit itself: reduced once by every compilation of its mode, with a construct or without. */
const char *const kapszUnitFrames[] = {
    "unit: UNIT_DYNAMIC EOL $@1 processing_unit",
    "unit: UNIT_WATCH EOL $@3 watch_unit",
    "processing_unit: opt_opening_line_ends opt_unit_header constructor_calls unit_statements",
    "watch_unit: expression",
};

/* Rules that carry a construct and have no row yet (the CJK sized types with 的, and a few forms
 * whose sources still need finding).  Each one must stay without a row: a row
 * that comes to cover it fails the check until the rule leaves this list, so the list only
 * shrinks, and a rule new to the grammar is never in it. */
const char *const kapszRulesWithoutARowYet[] = {
    "simple_statement: EXTERN_DEFINITION extern_name_list",
    "procedure_type_result_cjk: COLON $@15 parameter_type_cjk",
    "opt_variable_word: VARIABLE",
    "sized_type_cjk: byte_count_cjk OF_CJK REAL_KW",
    "sized_type_cjk: byte_count_cjk OF_CJK INT",
    "sized_type_cjk: byte_count_cjk OF_CJK UNSIGNED INT",
    "text_block: UNTERMINATED_TEXT_BLOCK",
    "named_annotation: LESS name COLON_NAME DOT name opt_attribute_argument opt_more_attributes GREATER",
};

/* Why a rule needs no row of its own, when one of these mechanical reasons applies; null when
 * it needs one.  The compile driver parses behind three markers only (a unit, a watched
 * expression, an external language's statement): the other unit kinds (the editor's file units,
 * values, condition lines, declarations, single lines) are parsed by the editor's parser sessions,
 * which build a tree to read and compile nothing. */
class CXRuleReasons {
public:
    // Finds the nonterminals a compiled source can reach, by walking the grammar with a list of
    // symbols still to visit. The walk starts from the right sides of the compiled unit rules.
    // From "unit: UNIT_DYNAMIC EOL $@1 processing_unit" it comes to processing_unit, whose own
    // rule brings in opt_unit_header and unit_statements, and so on down. The constructor needs
    // the complete list of rules, as the set is not added to later.
    explicit CXRuleReasons(const std::vector<STGrammarRule> &rules)
    {
        // A symbol that stands on some rule's left side is a nonterminal, and one that does not is
        // a terminal. The set is filled before the walk begins, because a right side may name a
        // nonterminal whose rules come later in the report.
        std::set<std::string> nonterminals;
        for (const STGrammarRule &rule : rules)
            nonterminals.insert(rule.lhs);
        std::vector<std::string> pending;
        for (const STGrammarRule &rule : rules)
            if (bCompiledUnit(rule))
                for (const std::string &symbol : rule.rhs)
                    pending.push_back(symbol);
        while (!pending.empty()) {
            const std::string symbol = pending.back();
            pending.pop_back();
            // Two exits in one test. A terminal has no rules to follow. A nonterminal that is
            // already in m_compiled has had its right sides queued before, which insert tells by
            // giving false in second. Without that second exit the walk would not end on a
            // recursive rule, where the right side of a list names the list again.
            if (!nonterminals.count(symbol) || !m_compiled.insert(symbol).second)
                continue;
            // The right sides of all the symbol's alternatives are queued, since a source may use
            // any of them. Terminals go in as well and are dropped when their turn comes.
            for (const STGrammarRule &rule : rules)
                if (rule.lhs == symbol)
                    pending.insert(pending.end(), rule.rhs.begin(), rule.rhs.end());
        }
    }

    // Gives the first reason that applies, in a fixed order, or null when the rule has to be
    // covered by a row. The text is for people; the test looks only at whether it is null. Reasons
    // that go by the form of a rule also hold for rules added to the grammar later. A new rule
    // that fits none of them comes back as null, and the test then fails until a row reduces it or
    // it is listed.
    const char *pszReason(const STGrammarRule &rule) const
    {
        // Asked before the general test for a dollar sign, which $accept would pass too, with a
        // reason that is not its own.
        if (rule.lhs == "$accept")
            return "bison's own start rule";
        // Bison makes a nonterminal named $@n or @n for an action in the middle of a rule. It is
        // reduced whenever the outer rule gets that far, so a row that covers the outer rule
        // exercises the action as well. Looking at the first character needs a name that is not
        // empty; GrammarRules takes only left sides with at least one character before the colon.
        if (rule.lhs[0] == '$' || rule.lhs[0] == '@')
            return "a mid-rule action, reduced with the rule that holds it";
        // The walk starts below unit, so that name is not looked up in m_compiled. Its
        // alternatives are judged one at a time instead, as some of them open a source that is
        // compiled and others a form that only the editor reads.
        if (rule.lhs == "unit" ? !bCompiledUnit(rule) : !m_compiled.count(rule.lhs))
            return "parsed by the editor's parser sessions only, which compile nothing";
        // An empty rule reads nothing, so there is no construct that a source could hold or lack.
        // Take an optional part: the source without it reduces the empty alternative and the
        // source with it does not, so the count in Add goes down, not up. The alternatives that do
        // read something are the ones that need rows.
        if (rule.rhs.empty())
            return "an empty rule: the form without its nonterminal's constructs";
        // One such terminal anywhere on the right side settles the matter, as a rule is reduced
        // only after all its symbols have been read. Whole names are compared, so an entry for
        // READ_CJK_2 says nothing about a terminal called READ_CJK.
        for (const std::string &symbol : rule.rhs)
            for (const char *pszNever : kapszTerminalsNeverMade)
                if (symbol == pszNever)
                    return "it reads a terminal the scanner never makes";
        // These rules are reduced as often with a construct as without it, so Add arrives at zero
        // and a row cannot cover them. The full text is compared, because another alternative of
        // the same left side could carry a construct and must still be asked for.
        for (const char *pszFrame : kapszUnitFrames)
            if (rule.Text() == pszFrame)
                return "the unit itself, reduced once by every compilation of its mode";
        // An entry stops applying as soon as the rule's text changes, by a renamed symbol for
        // instance. The rule then comes back as null and the test asks for a row, so the question
        // whether its words can be found has to be answered again for the new form.
        for (const char *pszOut : kapszRulesOutOfWordContext)
            if (rule.Text() == pszOut)
                return "a word of it is never found where it would stand";
        return nullptr;
    }

private:
    // True for the alternatives of unit whose first symbol marks a source that the compile driver
    // parses. That one symbol decides, and the rest of the rule is not looked at. The test for an
    // empty right side has to stand before rhs[0]: && stops there, and the element would not
    // exist.
    static bool bCompiledUnit(const STGrammarRule &rule)
    {
        return rule.lhs == "unit" && !rule.rhs.empty() &&
               (rule.rhs[0] == "UNIT_DYNAMIC" || rule.rhs[0] == "UNIT_WATCH" || rule.rhs[0] == "UNIT_EXTERNAL_LANGUAGE");
    }

    std::set<std::string> m_compiled; /* the nonterminals a compiled unit reaches */
};

/* Which rules the rows compiled with and without: a row covers a rule that its source with the
 * construct reduced more often than its source without. */
class CXRuleCoverage {
public:
    /* A source with a syntax error reduces what its recovery happens to meet: it covers only the
     * recovery rules (those that read `error`). */
    explicit CXRuleCoverage(const std::vector<STGrammarRule> &rules)
    {
        // The token named error is bison's own and stands in a right side like any other symbol.
        // Rules are kept by number, because that is what the trace delivers, and a rule that reads
        // the token twice still makes a single entry.
        for (const STGrammarRule &rule : rules)
            for (const std::string &symbol : rule.rhs)
                if (symbol == "error")
                    m_recovery.insert(rule.nRule);
    }

    // Takes one trace from the other. If a rule was reduced three times with the construct and
    // twice without, the sum is 1 and the row covers it; two against two gives 0 and covers
    // nothing, although the row did reduce the rule. This keeps what both sources share, the
    // declarations above all, from being credited to each row. The last argument may be left out
    // for sources known to parse, such as the by-design rows, which a test of their own requires
    // to compile.
    void Add(const char *pszRow, const std::vector<int> &with, const std::vector<int> &without, bool bSyntaxError = false)
    {
        std::map<int, int> counts;
        for (int nRule : with)
            counts[nRule]++;
        // A rule reduced only by the source without the construct gets an entry below zero. That
        // is expected where the construct takes the place of another form, and such entries are
        // passed over below.
        for (int nRule : without)
            counts[nRule]--;
        // A rule stays credited to the first row that covered it, because emplace leaves an
        // existing entry as it is. The order of the tables thus decides which name is kept, but
        // not which rules count as covered.
        for (const auto &[nRule, nMore] : counts)
            if (nMore > 0 && (!bSyntaxError || m_recovery.count(nRule)))
                m_rowOfRule.emplace(nRule, pszRow);
    }
    bool bCovered(int nRule) const { return m_rowOfRule.count(nRule) != 0; }
    // Counts different rules, not rows: one row can cover several rules, and a rule covered by ten
    // rows counts once.
    size_t nCovered() const { return m_rowOfRule.size(); }

private:
    std::map<int, std::string> m_rowOfRule; /* the first row that covers each rule */
    // The numbers of the rules that read the error token; for a source with a syntax error, Add
    // lets these count and no others.
    std::set<int> m_recovery;
};

// Adds to the driver fixture what the tables need: the host routine that some rows call, a change
// to Chinese keywords in the middle of a test, and the loop that compiles a table in pairs. The
// parse hook and the trace list are globals that outlive the test object, so TearDown puts them
// back.
class ConstructPresenceUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        // Rows such as "two call arguments" write f(1, 2) against f(1). They are about the call,
        // so f has to be a routine the host knows and not just an unknown name.
        AddHostRoutineF();
    }
    void TearDown() override
    {
        // Reset after each test, whether it changed the hook or not. gtest calls TearDown even
        // when an ASSERT has ended the test early, so this place is reached where a line at the
        // end of the test would not be. Otherwise the traced parse would go on serving later
        // tests, and gpTracedRules could be left pointing at a local vector that is gone.
        gpfnNewDriverParse = NewParserDriverParse;
        gpTracedRules = nullptr;
        DriverUnitFixture::TearDown();
    }

    /* A new service object with the Chinese keywords on, in place of the fixture's. */
    void UseChineseKeywords()
    {
        // Each step leans on the ones before it. The old service is released and the remembered
        // objects are dropped before a new one is asked for. The keywords are switched on before
        // the host is bound and the first Compile runs. The request comes last, because the new
        // service makes it. Both m_pService and m_pRequest now belong to the Chinese setting, so a
        // test has to compile its other rows before calling this; nothing here leads back.
        m_pService->Release();
        ForgetCompilerObjects();
        m_pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
        m_pService->EnableChineseKeywords();
        // Host and target come from the same m_Host that the fixture already holds; the compiler
        // side alone is replaced.
        ASSERT_EQ(m_pService->BindHost(static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))), 1);
        auto *pTarget = static_cast<IXCompileTarget *>(m_Host.Object(VMCOMPILE_OBJECT_TARGET));
        ASSERT_EQ(m_pService->Compile(HostContext(), pTarget, 0), 1);
        m_pRequest = static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
        ASSERT_NE(m_pRequest, nullptr);
    }

    /* Each row's source with its construct and without: the units differ, or the one with it
     * was refused with a message. */
    template <size_t N>
    void ExpectEveryRowPresent(const STPresenceRow (&aRows)[N], const char16_t *pszBefore = kDeclarations,
                               CXRuleCoverage *pCoverage = nullptr)
    {
        // Compiles each row twice and judges the pair. A row that fails does not stop the table,
        // as the checks are EXPECTs, and SCOPED_TRACE puts the name of the row into their
        // messages. The table is taken as a reference to an array, so its length N is deduced and
        // the loop sees all its rows; a plain pointer would lose the count.
        for (const STPresenceRow &row : aRows) {
            SCOPED_TRACE(row.pszConstruct);
            std::vector<BYTE> with, without;
            std::vector<int> rulesWith, rulesWithout;
            // Each run writes into a list of its own, so Add can set one against the other. While
            // the ordinary parser is installed nothing calls Trace, and both lists stay empty.
            gpTracedRules = &rulesWith;
            const int nWith = Run(std::u16string(pszBefore) + row.pszWith, row.dwMode, &with);
            // Flag and message belong to the run just made, and the run below replaces them, so
            // both are copied here. Coverage needs to know whether the source with the construct
            // had a syntax error; the same question about the other source is not asked.
            const bool bSyntaxError = gbTracedSyntaxError;
            const std::string message = ErrorText();
            gpTracedRules = &rulesWithout;
            const int nWithout = Run(std::u16string(pszBefore) + row.pszWithout, row.dwMode, &without);
            // The lists end with this turn of the loop. Clearing the pointer keeps a later
            // compilation from writing into a vector that no longer exists.
            gpTracedRules = nullptr;
            // Recorded before the verdict, because the branches below can leave the turn early. A
            // construct that is refused with a message has still been parsed, and its rules have
            // to count as covered, or the grammar test would ask for a row that already exists.
            if (pCoverage)
                pCoverage->Add(row.pszConstruct, rulesWith, rulesWithout, bSyntaxError);
            // Refusal is an accepted outcome as long as it comes with a message. Any text will do
            // here: the wording is compared only in the enumeration test at the end of the file.
            // The second source then no longer matters, which is why the turn ends without a look
            // at its unit.
            if (nWith == 0) {
                EXPECT_FALSE(message.empty()) << "refused without a message";
                continue;
            }
            if (nWithout == 0)
                continue; /* the construct made a failing source compile: it did something */
            // Reached when both sources have compiled. Equal results now mean that the construct
            // was read and then dropped without a word. For "bitwise not" it would mean that x =
            // ~y gives the same code as x = y.
            if (row.eCompare == CODE)
                EXPECT_NE(Code(with), Code(without)) << "compiled to nothing: " << Code(with);
            else
                EXPECT_NE(Hex(with), Hex(without)) << "compiled to nothing";
        }
    }
};

/* The same check with the Chinese keywords on, for the rules only they reach. */
class ChineseConstructPresenceUnitTest : public ConstructPresenceUnitTest {
protected:
    void SetUp() override
    {
        // Set before the base class runs, because SetUp is where the fixture makes its service; a
        // flag raised afterwards would come too late for it. UseChineseKeywords exists for the
        // test that needs both settings in one run, and that test replaces the service instead.
        m_bChineseKeywords = true;
        ConstructPresenceUnitTest::SetUp();
    }
};

// Each row is compiled after kDeclarations, and \r\n separates its lines. The source without the
// construct should be the nearest one that lacks just that construct. The rows for FOR ALL build
// on each other this way: "FOR ALL counter variable" sets z, i, c against z, i, and "FOR ALL index
// variable" sets z, i against z. Names are labels for messages and not keys, so "byte" may occur
// twice. A new row needs CODE when the construct has to act at run time, and UNIT when it only
// declares or annotates.
const STPresenceRow kaRows[] = {
    /* statements */
    {"assignment", u"x = 1", u"", CODE},
    {"increment", u"x++", u"", CODE},
    {"decrement", u"x--", u"", CODE},
    {"compound assignment +=", u"x += 2", u"", CODE},
    {"compound assignment -=", u"x -= 2", u"", CODE},
    {"IF", u"SI x = 1 ALORS\r\nx = 2\r\nFIN", u"x = 2", CODE},
    {"IF one line", u"SI x = 1 ALORS x = 2", u"x = 2", CODE},
    {"ELSE", u"SI x = 1 ALORS\r\nx = 2\r\nSINON\r\nx = 3\r\nFIN", u"SI x = 1 ALORS\r\nx = 2\r\nFIN", CODE},
    {"ELSE IF", u"SI x = 1 ALORS\r\nx = 2\r\nSINON SI x = 2 ALORS\r\nx = 3\r\nFIN",
     u"SI x = 1 ALORS\r\nx = 2\r\nFIN", CODE},
    {"WHILE", u"TANTQUE x < 10\r\nx++\r\nFIN", u"x++", CODE},
    {"LOOP", u"BOUCLE\r\nx++\r\nSI x > 3 ALORS SORTIR\r\nFIN", u"x++\r\nSI x > 3 ALORS x = 0", CODE},
    {"LOOP (n)", u"BOUCLE (3)\r\nx++\r\nFIN", u"x++", CODE},
    {"BREAK", u"TANTQUE x < 10\r\nx++\r\nSORTIR\r\nFIN", u"TANTQUE x < 10\r\nx++\r\nFIN", CODE},
    {"CONTINUE", u"TANTQUE x < 10\r\nx++\r\nCONTINUER\r\nFIN", u"TANTQUE x < 10\r\nx++\r\nFIN", CODE},
    {"FOR counted", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", u"x += 1", CODE},
    {"FOR step", u"POUR i = 1 A 10 PAS 2\r\nx += 1\r\nFIN", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", CODE},
    {"FOR ALL elements", u"POUR TOUT z DE t\r\nx += z\r\nFIN", u"x += 1", CODE},
    {"FOR ALL index variable", u"POUR TOUT z, i DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL counter variable", u"POUR TOUT z, i, c DE t\r\nx += z\r\nFIN", u"POUR TOUT z, i DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL filter", u"POUR TOUT z DE t AVEC z > 1\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL WHERE filter", u"POUR TOUT z DE t WHERE z > 1\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL substrings", u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL separator", u"POUR TOUTE CHAINE z DE s SEPAREE PAR \",\"\r\nx++\r\nFIN",
     u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring filter", u"POUR TOUTE CHAINE z DE s AVEC z = \"a\"\r\nx++\r\nFIN",
     u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL positions", u"POUR CHAQUE POSITION n DE \"a\" DANS s\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL positions third operand", u"POUR CHAQUE POSITION n DE \"a\" DANS s AVEC 2\r\nx++\r\nFIN",
     u"POUR CHAQUE POSITION n DE \"a\" DANS s\r\nx++\r\nFIN", CODE},
    {"SWITCH", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", u"y = 1", CODE},
    {"SWITCH value list", u"SELON x\r\nCAS 1, 2\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"SWITCH other case", u"SELON x\r\nCAS 1\r\ny = 1\r\nAUTRE CAS\r\ny = 2\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN",
     CODE},
    {"GOTO", u"GOTO suite\r\nx = 1\r\nsuite:\r\nx = 2", u"x = 1\r\nsuite:\r\nx = 2", CODE},
    {"RETURN", u"x = 1\r\nRETOUR", u"x = 1", CODE},
    {"RESULT", u"RENVOYER 1", u"", CODE},
    {"STOP", u"STOP", u"", CODE},
    {"WHEN EXCEPTION IN", u"QUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nFIN", u"x = 1\r\nx = 2", CODE},
    {"WHEN EXCEPTION", u"QUAND EXCEPTION\r\nx = 2\r\nFIN", u"x = 2", CODE},
    {"EXCEPTION raised again", u"QUAND EXCEPTION DANS\r\nEXCEPTION\r\nFAIRE\r\nx = 2\r\nFIN",
     u"QUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nFIN", CODE},
    {"EXCEPTION stray", u"x = 1\r\nEXCEPTION", u"x = 1", CODE},
    {"error section", u"x = 1\r\nCAS ERREUR:\r\nx = 2", u"x = 1\r\nx = 2", CODE},
    {"exception section", u"x = 1\r\nCAS EXCEPTION:\r\nx = 2", u"x = 1\r\nx = 2", CODE},
    {"closing section", u"x = 1\r\nFIN:\r\nx = 2", u"x = 1\r\nx = 2", UNIT}, /* its start is a header slot */
    {"second section", u"x = 1\r\nFIN:\r\nx = 2\r\nFIN:\r\nx = 3", u"x = 1\r\nFIN:\r\nx = 2\r\nx = 3", CODE},
    {"AVEC block", u"AVEC x FAIRE\r\nx = 5\r\nFIN", u"x = 5", CODE},
    {"#ACTION block", u"#ACTION = \"a\"\r\nx = 5\r\n#FIN", u"x = 5", CODE},
    {"host call statement", u"f()", u"", CODE},
    {"statement of two paths", u"x <=> y", u"", CODE},
    {"label with a statement", u"suite: x = 2", u"suite:", CODE},
    {"LET declaration", u"soit z est un entier", u"", UNIT},
    {"LET assignment", u"soit z = 5", u"", CODE},
    {"LET arrow", u"soit z <- 5", u"", CODE},
    {"arrow assignment", u"x <- 2", u"", CODE},
    {"initial value operator", u"x <= 2", u"", CODE},
    {"concatenation with a separator", u"s += [\",\"] + \"a\"", u"s += \"a\"", CODE},
    {"concatenation in brackets", u"s += [\"a\"]", u"", CODE},
    {"STOP IF", u"STOP SI x = 1", u"STOP", CODE},
    {"RETURN a value", u"RETOUR x", u"RETOUR", CODE},
    {"RETURN = value", u"RETOUR = x", u"RETOUR", CODE},
    {"RESULT = value", u"RENVOYER = 1", u"", CODE},
    {"RESULT alone", u"RENVOYER", u"", CODE},
    {"BREAK SWITCH", u"SELON x\r\nCAS 1\r\nSORTIR SELON\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"SWITCH BREAK", u"SELON x\r\nCAS 1\r\nSELON SORTIR\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"delete", u"libérer x", u"", CODE},
    {"delete of two", u"libérer(x, y)", u"", CODE},
    {"EXTERN file", u"EXTERNE \"zz.txt\"", u"", CODE},
    {"section visibility", u"x = 1\r\nPUBLIC\r\nx = 2", u"x = 1\r\nx = 2", UNIT},
    {"section visibility CONSTANT", u"x = 1\r\nPUBLIC CONSTANT\r\nx = 2", u"x = 1\r\nx = 2", UNIT},
    {"CONSTANT block", u"CONSTANT\r\nK = 3\r\nFIN\r\nx = K", u"x = K", CODE},
    {"ON RETURN", u"SUR x RETOUR", u"", CODE},
    {"ON RESULT", u"SUR x RENVOYER 1", u"", CODE},
    {"ON DO", u"SUR x FAIRE\r\ny = 1\r\nFIN", u"y = 1", CODE},
    {"ON DO END", u"SUR x FAIRE FIN", u"", CODE},
    {"ON EACH", u"SUR CHAQUE x FAIRE\r\ny = 1\r\nFIN", u"y = 1", CODE},
    {"WHEN EXCEPTION inline", u"QUAND EXCEPTION x = 2", u"x = 2", CODE},
    {"WHEN EXCEPTION IN ELSE", u"QUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nSINON\r\nx = 3\r\nFIN",
     u"QUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nFIN", CODE},
    {"LOOP inline", u"BOUCLE x++ FIN", u"x++", CODE},
    {"LOOP with a semicolon", u"BOUCLE; x++ FIN", u"x++", CODE},
    {"LOOP condition", u"BOUCLE\r\nx++\r\nFIN x > 3", u"BOUCLE\r\nx++\r\nSI x > 3 ALORS SORTIR\r\nFIN", CODE},
    {"LOOP DO WHILE", u"BOUCLE\r\nx++\r\nFAIRE TANTQUE x < 3", u"BOUCLE\r\nx++\r\nFIN", CODE},
    {"LOOP TO DO WHILE", u"BOUCLE\r\nx++\r\nA FAIRE TANTQUE x < 3", u"BOUCLE\r\nx++\r\nFIN", CODE},
    {"WHILE with a semicolon", u"TANTQUE x < 10; x++ FIN", u"x++", CODE},
    {"WHILE inline", u"TANTQUE x < 10 x++", u"x++", CODE},
    {"CASE range", u"SELON x\r\nCAS 1 A 3\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"CASE from", u"SELON x\r\nCAS 1 A\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"CASE up to", u"SELON x\r\nCAS A 3\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 3\r\ny = 1\r\nFIN", CODE},
    {"CASE comparison", u"SELON x\r\nCAS > 3\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 3\r\ny = 1\r\nFIN", CODE},
    {"CASE arrow", u"SELON x\r\nCAS <- 3\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 3\r\ny = 1\r\nFIN", CODE},
    {"CASE with a colon", u"SELON x\r\nCAS 1:\r\ny = 1\r\nFIN", u"SELON x\r\nFIN\r\ny = 1", CODE},
    {"FOR inline", u"POUR i = 1 A 3 x++", u"x++", CODE},
    {"FOR with a semicolon", u"POUR i = 1 A 3; x++ FIN", u"x++", CODE},
    {"FOR inner TO", u"POUR i = 1 _A_ 10\r\nx += 1\r\nFIN", u"x += 1", CODE},
    {"FOR inner STEP", u"POUR i = 1 A 10 _PAS_ 2\r\nx += 1\r\nFIN", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", CODE},
    {"FOR step BY", u"POUR i = 1 A 10 PAR 2\r\nx += 1\r\nFIN", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", CODE},
    {"FOR ALL ELEMENT word", u"POUR TOUT ELEMENT z DE t\r\nx += z\r\nFIN", u"x += 1", CODE},
    {"FOR ALL key", u"POUR TOUT z DE t SUR zz\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL access attribute", u"POUR TOUT z zz DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL access NOT", u"POUR TOUT z PAS zz DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL access SELECTIONNE", u"POUR TOUT z SELECTIONNE DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL data source", u"POUR TOUT \"Client\"\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL data source key", u"POUR TOUT \"Client\" SUR \"Nom\"\r\nx++\r\nFIN", u"POUR TOUT \"Client\"\r\nx++\r\nFIN", CODE},
    {"FOR ALL data source filter", u"POUR TOUT \"Client\" AVEC \"Nom\" = \"A\"\r\nx++\r\nFIN",
     u"POUR TOUT \"Client\"\r\nx++\r\nFIN", CODE},
    {"FOR ALL LIGNE source", u"POUR TOUTE LIGNE\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL rows", u"POUR CHAQUE LIGNE i DE inconnu\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL rows counter", u"POUR CHAQUE LIGNE i, c DE inconnu\r\nx++\r\nFIN", u"POUR CHAQUE LIGNE i DE inconnu\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL rows key name", u"POUR CHAQUE LIGNE i DE inconnu zz\r\nx++\r\nFIN", u"POUR CHAQUE LIGNE i DE inconnu\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL ROW", u"FOR EACH ROW i OF inconnu\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL ROW key name", u"FOR EACH ROW i OF inconnu zz\r\nx++\r\nFIN", u"FOR EACH ROW i OF inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL selected rows", u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu\r\nx++\r\nFIN", u"POUR CHAQUE LIGNE i DE inconnu\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL selected rows key name", u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu zz\r\nx++\r\nFIN",
     u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL SELECTED ROW", u"FOR EACH SELECTED ROW i OF inconnu\r\nx++\r\nFIN", u"FOR EACH ROW i OF inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring position", u"POUR TOUTE CHAINE z, p DE s\r\nx++\r\nFIN", u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring counter", u"POUR TOUTE CHAINE z, p, c DE s\r\nx++\r\nFIN", u"POUR TOUTE CHAINE z, p DE s\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL substring SEPARATED BY", u"FOR EACH STRING z OF s SEPARATED BY \",\"\r\nx++\r\nFIN",
     u"FOR EACH STRING z OF s\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring key", u"POUR TOUTE CHAINE z DE s SUR zz\r\nx++\r\nFIN", u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL positions counter", u"POUR CHAQUE POSITION n, c DE \"a\" DANS s\r\nx++\r\nFIN",
     u"POUR CHAQUE POSITION n DE \"a\" DANS s\r\nx++\r\nFIN", CODE},
    {"FOR ALL positions key", u"POUR CHAQUE POSITION n DE \"a\" DANS s SUR zz\r\nx++\r\nFIN",
     u"POUR CHAQUE POSITION n DE \"a\" DANS s\r\nx++\r\nFIN", CODE},
    {"IF inline ELSE", u"SI x = 1 ALORS x = 2 SINON x = 3", u"SI x = 1 ALORS x = 2", CODE},
    {"IF comma THEN", u"SI x = 1, ALORS x = 2", u"x = 2", CODE},
    {"IF without THEN", u"SI x = 1\r\nx = 2\r\nFIN", u"x = 2", CODE},
    {"ELSE inline", u"SI x = 1 ALORS\r\nx = 2\r\nSINON x = 3", u"SI x = 1 ALORS\r\nx = 2\r\nFIN", CODE},
    {"#IF target", u"#SI CIBLE = 1\r\nx = 1\r\n#FIN", u"x = 1", CODE},
    {"#ELSEIF target", u"#SI CIBLE = 1\r\nx = 1\r\n#SINONSI CIBLE = 2\r\nx = 2\r\n#FIN", u"#SI CIBLE = 1\r\nx = 1\r\n#FIN",
     CODE},
    {"statement annotation", u"<zzattr>\r\nx = 1", u"x = 1", UNIT},
    {"statement named annotation", u"<zz: utile>\r\nx = 1", u"x = 1", UNIT},
    /* expressions */
    {"addition", u"x = y + 1", u"x = y", CODE},
    {"subtraction", u"x = y - 1", u"x = y", CODE},
    {"multiplication", u"x = y * 2", u"x = y", CODE},
    {"division", u"x = y / 2", u"x = y", CODE},
    {"modulo", u"x = y modulo 2", u"x = y", CODE},
    {"unary minus", u"x = -y", u"x = y", CODE},
    {"comparison", u"SI x < y ALORS x = 1", u"SI x ALORS x = 1", CODE},
    {"equality", u"SI x = y ALORS x = 1", u"SI x ALORS x = 1", CODE},
    {"AND", u"SI x = 1 ET y = 2 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"OR", u"SI x = 1 OU y = 2 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"NOT", u"SI PAS x = 1 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"text concatenation", u"s = s + \"a\"", u"s = s", CODE},
    {"starts with", u"SI s [= \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"range comparison", u"SI 1 <= x <= 3 ALORS y = 1", u"SI 1 <= x ALORS y = 1", CODE},
    {"in list", u"SI x DANS (1, 2) ALORS y = 1", u"SI x = 1 ALORS y = 1", CODE},
    {"host call", u"x = f()", u"x = 1", CODE},
    {"conditional expression", u"x = y = 1 ? 2 SINON 3", u"x = 2", CODE},
    {"choice expression", u"x = SELON(y, 1, 2)", u"x = 1", CODE},
    {"choice with a default", u"x = SELON(y, 1, 2 SINON 3)", u"x = SELON(y, 1, 2)", CODE},
    {"NOT before an operator", u"SI x PAS = y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"arrow comparison", u"SI x <- y ALORS x = 1", u"SI x ALORS x = 1", CODE},
    {"double comparison", u"SI 1 < x < 3 ALORS y = 1", u"SI 1 < x ALORS y = 1", CODE},
    {"comparison with TO", u"SI x = 1 A 3 ALORS y = 1", u"SI x = 1 ALORS y = 1", CODE},
    {"inner IN", u"SI x _DANS_ (1, 2) ALORS y = 1", u"SI x = 1 ALORS y = 1", CODE},
    {"not equal", u"SI x <> y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"greater or equal", u"SI x >= y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"less or equal", u"SI x <= y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"greater", u"SI x > y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"loose equality", u"SI s ~= \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"very loose equality", u"SI s ~~ \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"loose starts with", u"SI s [~ \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"very loose starts with", u"SI s [~~ \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"inner AND", u"SI x = 1 _ET_ y = 2 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"inner OR", u"SI x = 1 _OU_ y = 2 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"bitwise and", u"x = y & 3", u"x = y", CODE},
    {"bitwise or", u"x = y | 3", u"x = y", CODE},
    {"bitwise exclusive or", u"x = y || 3", u"x = y", CODE},
    {"left shift", u"x = y bitDécaleGauche 2", u"x = y", CODE},
    {"right shift", u"x = y bitDécaleDroite 2", u"x = y", CODE},
    {"power", u"x = y ^ 2", u"x = y", CODE},
    {"bitwise not", u"x = ~y", u"x = y", CODE},
    {"modulo call", u"x = modulo(y, 2)", u"x = y", CODE},
    {"left shift call", u"x = bitDécaleGauche(y, 2)", u"x = y", CODE},
    {"right shift call", u"x = bitDécaleDroite(y, 2)", u"x = y", CODE},
    {"parentheses", u"x = (y + 1) * 2", u"x = y + 1 * 2", CODE},
    {"concatenation with a separator expression", u"s = s + [\",\"] + \"a\"", u"s = s + \"a\"", CODE},
    {"concatenation with a separator at the end", u"s = s + [\",\"]", u"s = s", CODE},
    {"address of", u"x = &y", u"x = y", CODE},
    {"array literal", u"t = [1, 2]", u"t = 1", CODE},
    {"string constant's extraction", u"s = \"abc\"[[2]]", u"s = \"abc\"", CODE},
    {"typographic string", u"s = \u201Cabc\u201D", u"s = \"\"", CODE},
    {"IS a class", u"SI x EST y ALORS x = 1", u"SI x ALORS x = 1", CODE},
    {"star", u"x = *", u"x = 1", CODE},
    /* path operations */
    {"index list", u"x = t[y]", u"x = y", CODE},
    {"index list written", u"t[y] = 1", u"y = 1", CODE},
    {"two indexes", u"x = m[1, 2]", u"x = m[1, 3]", CODE},
    {"a second bracket", u"x = m[1][2]", u"x = m[1]", CODE},
    {"a second bracket written", u"m[1][2] = 5", u"m[1] = 5", CODE},
    {"a second bracket past the dimensions", u"x = t[x][y]", u"x = t[x]", CODE},
    {"extraction", u"s = s[[2]]", u"s = s", CODE},
    {"extraction written", u"s[[2]] = \"z\"", u"s = \"z\"", CODE},
    {"extraction of an extraction", u"s = s[[2]][[1]]", u"s = s[[1]]", CODE},
    {"extraction of an extraction written", u"s[[2]][[1]] = \"z\"", u"s[[1]] = \"z\"", CODE},
    {"extraction by variables", u"s = s[[x]][[y]]", u"s = s[[y]]", CODE},
    {"extraction range", u"s = s[[2 A 3]]", u"s = s[[2]]", CODE},
    {"extraction start and length", u"s = s[[2 SUR 3]]", u"s = s[[2]]", CODE},
    {"extraction start only", u"s = s[[2 A]]", u"s = s[[2]]", CODE},
    {"extraction end only", u"s = s[[A 3]]", u"s = s[[3]]", CODE},
    {"index range", u"x = t[1 A 3]", u"x = t[1]", CODE},
    {"index from", u"x = t[1 A]", u"x = t[1]", CODE},
    {"index up to", u"x = t[A 3]", u"x = t[3]", CODE},
    {"index ON", u"x = t[1 SUR 3]", u"x = t[1]", CODE},
    {"indirection", u"x = {\"y\"}", u"x = 1", CODE},
    {"indirection with a kind", u"x = {\"y\", 1}", u"x = {\"y\"}", CODE},
    {"member", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S\r\nx = v.n", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S\r\nx = 1",
     CODE},
    {"member written", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S\r\nv.n = 2",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", CODE},
    {"member by name", u"x = y..zz", u"x = y", CODE},
    {"member shifted", u"x = y>>zz", u"x = y", CODE},
    {"colon name", u"x = y:zz", u"x = y", CODE},
    {"path attributes", u"x = y<<zz>>", u"x = y", CODE},
    {"call arguments", u"x = f(1)", u"x = f()", CODE},
    {"OBJECT path", u"x = objet", u"x = 1", CODE},
    /* declarations and annotations */
    {"declaration", u"z est un entier", u"", UNIT},
    {"declaration with a value", u"z est un entier = 2", u"z est un entier", UNIT},
    {"array declaration", u"z est un tableau de 4 entiers", u"z est un entier", UNIT},
    {"structure", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", u"v est un entier", UNIT},
    {"structure holding an array of itself", u"S est une structure\r\nn est entier\r\nt est tableau de S\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"declaration annotation", u"z est un entier <utile>", u"z est un entier", UNIT},
    {"declaration unknown annotation", u"z est un entier <zzattr>", u"z est un entier", UNIT},
    {"declaration comma annotation", u"z est un entier, utile", u"z est un entier", UNIT},
    {"declaration annotation with a value", u"z est un entier <description = \"abc\">", u"z est un entier", UNIT},
    {"declaration with an arrow value", u"z est un entier <- 2", u"z est un entier", UNIT},
    {"declaration with an initial value", u"z est un entier <= 2", u"z est un entier", UNIT},
    {"declaration of several", u"z, w est un entier", u"z est un entier", UNIT},
    {"dynamic array", u"z est un tableau dynamique de entiers", u"z est un entier", UNIT},
    {"array of two dimensions", u"z est un tableau de 2 par 3 entiers", u"z est un tableau de 2 entiers", UNIT},
    {"array in brackets", u"z est un tableau [2, 3] de entiers", u"z est un tableau de 2 entiers", UNIT},
    {"associative array", u"z est un tableau associatif de entiers", u"z est un entier", UNIT},
    {"fixed string", u"z est une chaîne fixe sur 10", u"z est une chaîne", UNIT},
    {"numeric", u"z est un numérique", u"z est un entier", UNIT},
    {"real", u"z est un réel", u"z est un entier", UNIT},
    {"byte", u"z est un entier sur 1 octet", u"z est un entier", UNIT},
    {"unsigned", u"z est un entier sans signe", u"z est un entier", UNIT},
    {"boolean", u"z est un booléen", u"z est un entier", UNIT},
    {"currency", u"z est un monétaire", u"z est un entier", UNIT},
    {"character", u"z est un caractère", u"z est un entier", UNIT},
    {"buffer", u"z est un buffer", u"z est un entier", UNIT},
    {"date", u"z est une date", u"z est un entier", UNIT},
    {"variant", u"z est un variant", u"z est un entier", UNIT},
    {"dynamic structure", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S dynamique",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member annotation", u"S est une structure\r\nn est entier <utile>\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure annotation", u"S est une structure, utile\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member annotation line", u"S est une structure\r\n<utile>\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member LET", u"S est une structure\r\nsoit n est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nFIN\r\nv est un S", UNIT},
    {"structure member visibility", u"S est une structure\r\nPRIVÉ\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member constant", u"S est une structure\r\nCONSTANT\r\nK = 1\r\nFIN\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure inheriting", u"B est une structure\r\nm est entier\r\nFIN\r\nS est une structure\r\nhérite de B\r\nn est entier\r\nFIN\r\nv est un S",
     u"B est une structure\r\nm est entier\r\nFIN\r\nS est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"composite variable", u"c est composée de\r\nn est entier\r\nFIN", u"c est un entier", UNIT},
    {"enumeration", u"E est une Enumération\r\nA1\r\nA2\r\nFIN\r\nz est un E", u"z est un entier", UNIT},
    {"enumeration value", u"E est une Enumération\r\nA1 = 5\r\nFIN\r\nz est un E", u"E est une Enumération\r\nA1\r\nFIN\r\nz est un E",
     UNIT},
    {"combination", u"E est une Combinaison\r\nA1\r\nA2\r\nFIN\r\nz est un E", u"z est un entier", UNIT},
    {"allocation", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S dynamique\r\nv = allouer S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S dynamique", CODE},
    {"allocation of an array", u"z est un tableau dynamique de entiers\r\nz = allouer un tableau dynamique de 3 entiers",
     u"z est un tableau dynamique de entiers", CODE},
    /* further statement forms */
    {"#LINE before a fault", u"#LINE 40\r\nx = 1\r\nx = \"a\" + {", u"x = 1\r\nx = \"a\" + {", CODE},
    {"statement in error, then more", u"x y\r\nx = 1", u"x = 1", CODE},
    {"statement in error in a block", u"SI x = 1 ALORS\r\nx y\r\nFIN", u"SI x = 1 ALORS\r\nFIN", CODE},
    {"statement in error in a protected block", u"QUAND EXCEPTION DANS\r\nx y\r\nFAIRE\r\nx = 2\r\nFIN",
     u"QUAND EXCEPTION DANS\r\nFAIRE\r\nx = 2\r\nFIN", CODE},
    {"ELSE alone", u"SINON\r\nx = 1", u"x = 1", CODE},
    {"statements after a semicolon", u"x = 1; y = 2", u"x = 1", CODE},
    {"statement with a closing semicolon", u"BOUCLE x++; y++; FIN", u"BOUCLE x++ FIN", CODE},
    {"IF inline statements", u"SI x = 1 x = 2", u"x = 2", CODE},
    {"IF inline statements ELSE", u"SI x = 1 x = 2 SINON x = 3", u"SI x = 1 x = 2", CODE},
    {"IF without THEN ELSE", u"SI x = 1\r\nx = 2\r\nSINON\r\nx = 3\r\nFIN", u"SI x = 1\r\nx = 2\r\nFIN", CODE},
    {"label with inline statements", u"suite: x = 2; y = 3", u"suite: x = 2", CODE},
    {"section visibility GLOBAL", u"x = 1\r\nGLOBAL\r\nx = 2", u"x = 1\r\nx = 2", UNIT},
    {"section visibility LOCAL", u"x = 1\r\nLOCAL\r\nx = 2", u"x = 1\r\nx = 2", UNIT},
    {"section visibility PRIVATE", u"x = 1\r\nPRIVÉ\r\nx = 2", u"x = 1\r\nx = 2", UNIT},
    {"CONSTANT one line", u"CONSTANT K = 3\r\nx = K", u"x = K", CODE},
    {"CONSTANT enumerated", u"CONSTANT E\r\nK1\r\nK2 = 5\r\nFIN\r\nx = K2", u"x = K2", CODE},
    {"EXTERN code", u"EXTERNE_CODE \"zz.txt\"", u"", CODE},
    {"EXTERN definition", u"EXTERNE_DEFINITION zz", u"", CODE},
    {"ON EACH word", u"SUR TOUT x FAIRE\r\ny = 1\r\nFIN", u"y = 1", CODE},
    {"FOR CHAQUE counted", u"POUR CHAQUE = 1 A 3\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR EACH counted", u"FOR EACH = 1 TO 3\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR inner TO and STEP", u"POUR i = 1 _A_ 10 _PAS_ 2\r\nx += 1\r\nFIN", u"x += 1", CODE},
    {"FOR step NOT", u"POUR i = 1 A 10 PAS 2\r\nx += 1\r\nFIN", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", CODE},
    /* FOR ALL forms */
    {"FOR ALL substring SEPAREE PAR after CHAQUE", u"POUR CHAQUE CHAINE z DE s SEPAREE PAR \",\"\r\nx++\r\nFIN",
     u"POUR CHAQUE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL source SELECTIONNE after CHAQUE", u"POUR CHAQUE z SELECTIONNE DE t\r\nx += z\r\nFIN", u"POUR CHAQUE z DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL source NOT SELECTIONNE after CHAQUE", u"POUR CHAQUE z PAS SELECTIONNE DE t\r\nx += z\r\nFIN",
     u"POUR CHAQUE z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL source name SELECTIONNE after CHAQUE", u"POUR CHAQUE z zz SELECTIONNE DE t\r\nx += z\r\nFIN",
     u"POUR CHAQUE z DE t\r\nx += z\r\nFIN", CODE},
    {"ELSE inline alone", u"SINON x = 1", u"x = 1", CODE},
    {"operator before a line break", u"x = y +\r\n1", u"x = y", CODE},
    {"operator before a comment and a line break", u"x = y + // note\r\n1", u"x = y", CODE},
    {"double-bracket array literal alone", u"t = [[1, 2]]", u"t = 1", CODE},
    {"allocation of a string's member", u"x = allouer \"zz\".ww", u"x = 1", CODE},
    {"typographic string as a name", u"x = y.\u201Czz\u201D", u"x = y", CODE},
    {"FOR ALL ELEMENT alone", u"POUR CHAQUE ELEMENT\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL LIGNE alone", u"POUR CHAQUE LIGNE\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL ROW alone", u"FOR EACH ROW\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL SELECTIONNE alone", u"POUR CHAQUE SELECTIONNE\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL SELECTED alone", u"FOR EACH SELECTED\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL SEPAREE alone", u"POUR CHAQUE SEPAREE\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL SEPARATED alone", u"FOR EACH SEPARATED\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL POSITION alone", u"POUR CHAQUE POSITION\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL LIGNE alone with a filter", u"POUR CHAQUE LIGNE AVEC x > 1\r\nx++\r\nFIN", u"POUR CHAQUE LIGNE\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL ELEMENT variable", u"POUR CHAQUE ELEMENT z DE t\r\nx += z\r\nFIN", u"x += 1", CODE},
    {"FOR ALL ELEMENT index", u"POUR CHAQUE ELEMENT z, i DE t\r\nx += z\r\nFIN", u"POUR CHAQUE ELEMENT z DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL ELEMENT counter", u"POUR CHAQUE ELEMENT z, i, c DE t\r\nx += z\r\nFIN",
     u"POUR CHAQUE ELEMENT z, i DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL LIGNE OF", u"POUR CHAQUE LIGNE DE inconnu\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL ROW OF", u"FOR EACH ROW OF inconnu\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL ROW counter", u"FOR EACH ROW i, c OF inconnu\r\nx++\r\nFIN", u"FOR EACH ROW i OF inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL selected rows OF", u"POUR CHAQUE LIGNE SELECTIONNEE DE inconnu\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL selected rows counter", u"POUR CHAQUE LIGNE SELECTIONNEE i, c DE inconnu\r\nx++\r\nFIN",
     u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL SELECTED ROW OF", u"FOR EACH SELECTED ROW OF inconnu\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL SELECTED ROW counter", u"FOR EACH SELECTED ROW i, c OF inconnu\r\nx++\r\nFIN",
     u"FOR EACH SELECTED ROW i OF inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring SEPAREE PAR", u"POUR TOUTE CHAINE z DE s SEPAREE PAR \",\"\r\nx++\r\nFIN",
     u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL source items", u"POUR TOUT z zz, ww DE t\r\nx += z\r\nFIN", u"POUR TOUT z zz DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL source item pair", u"POUR TOUT z zz ww DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL source NOT SELECTIONNE", u"POUR TOUT z PAS SELECTIONNE DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL source name SELECTIONNE", u"POUR TOUT z zz SELECTIONNE DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL data source ON and filter", u"POUR TOUT \"Client\" SUR \"Nom\" AVEC \"Nom\" = \"A\"\r\nx++\r\nFIN",
     u"POUR TOUT \"Client\" SUR \"Nom\"\r\nx++\r\nFIN", CODE},
    {"FOR ALL data source filter and ON", u"POUR TOUT \"Client\" AVEC \"Nom\" = \"A\" SUR \"Nom\"\r\nx++\r\nFIN",
     u"POUR TOUT \"Client\" AVEC \"Nom\" = \"A\"\r\nx++\r\nFIN", CODE},
    {"FOR ALL data source WHERE", u"POUR TOUT \"Client\" WHERE \"Nom\" = \"A\"\r\nx++\r\nFIN", u"POUR TOUT \"Client\"\r\nx++\r\nFIN",
     CODE},
    /* expressions */
    {"comparison arrow then operator", u"SI 1 <- x < 3 ALORS y = 1", u"SI 1 <- x ALORS y = 1", CODE},
    {"comparison operator then arrow", u"SI 1 < x <- 3 ALORS y = 1", u"SI 1 < x ALORS y = 1", CODE},
    {"comparison two arrows", u"SI 1 <- x <- 3 ALORS y = 1", u"SI 1 <- x ALORS y = 1", CODE},
    {"comparison arrow with TO", u"SI x <- 1 A 3 ALORS y = 1", u"SI x <- 1 ALORS y = 1", CODE},
    {"minus byte", u"x = y - octet", u"x = y", CODE},
    {"unary plus of a variable", u"x = +y", u"x = y", CODE},
    {"text block", u"s = [\r\nabc\r\n]", u"s = \"\"", CODE},
    {"double-bracket array literal", u"t = [[1, 2], 3]", u"t = 3", CODE},
    {"double-bracket array literal with a comma", u"t = [[1, 2], ]", u"t = 3", CODE},
    {"double-bracket array literal more items", u"t = [[1, 2], 3, 4]", u"t = [[1, 2], 3]", CODE},
    {"array literal with a closing comma", u"t = [1, 2,]", u"t = 1", CODE},
    {"RETURN as a value", u"x = RETOUR", u"x = 1", CODE},
    {"hexadecimal constant", u"x = 0x1F", u"x = 1", CODE},
    {"character code constant", u"x = 0c65", u"x = 1", CODE},
    {"character code constant in hexadecimal", u"x = 0cx41", u"x = 1", CODE},
    {"currency constant", u"x = 0m12.5", u"x = 1", CODE},
    {"numeric constant", u"x = 0n12.5", u"x = 1", CODE},
    {"real constant", u"x = 1.5", u"x = 1", CODE},
    {"real constant with an exponent", u"x = 1.5e3", u"x = 1", CODE},
    {"real constant marked", u"x = 0r1.5", u"x = 1", CODE},
    {"choice with THEN", u"x = SELON(y ALORS 1, 2)", u"x = 1", CODE},
    {"quoted name", u"x = 'y'", u"x = 1", CODE},
    {"string as a target", u"\"y\" = 1", u"", CODE},
    {"double colon name", u"x = ::zz", u"x = 1", CODE},
    {"colon name as a path", u"x = :zz", u"x = 1", CODE},
    {"member by name of a string", u"x = y..\"zz\"", u"x = y", CODE},
    {"member shifted of a string", u"x = y>>\"zz\"", u"x = y", CODE},
    {"member of a string", u"x = y.\"zz\"", u"x = y", CODE},
    {"two call arguments", u"x = f(1, 2)", u"x = f(1)", CODE},
    {"allocation as an argument", u"x = f(allouer zz)", u"x = f(1)", CODE},
    {"allocation of a name with a double colon", u"x = allouer zz::ww", u"x = 1", CODE},
    {"allocation of a member", u"x = allouer zz.ww", u"x = 1", CODE},
    {"allocation of a string", u"x = allouer \"zz\"", u"x = 1", CODE},
    {"allocation of an expression", u"x = allouer (y)", u"x = 1", CODE},
    {"allocation of an automation object", u"x = allouer Automation \"zz\"", u"x = 1", CODE},
    {"allocation of an OBJECT", u"x = allouer objet zz", u"x = 1", CODE},
    {"allocation with arguments", u"x = allouer zz(1)", u"x = allouer zz", CODE},
    {"allocation of a fixed array", u"z est un tableau dynamique de entiers\r\nz = allouer un tableau de 3 entiers",
     u"z est un tableau dynamique de entiers", CODE},
    {"allocation of a DYNAMIC ARRAY", u"z est un tableau dynamique de entiers\r\nz = allouer un dynamique tableau de 3 entiers",
     u"z est un tableau dynamique de entiers", CODE},
    {"embedded value", u"x = \b$zz\b", u"x = 1", CODE},
    {"embedded value as a target", u"\b$zz\b = 1", u"x = 1", CODE},
    {"text block left open", u"x = 1\r\ns = [\r\nabc", u"x = 1", CODE},
    {"composite", u"c est composée\r\nn est entier\r\nFIN", u"c est un entier", UNIT},
    /* annotations */
    {"statement annotation of two", u"<zzattr, zzautre>\r\nx = 1", u"<zzattr>\r\nx = 1", UNIT},
    {"statement annotation with a call", u"<zzattr(1, \"a\")>\r\nx = 1", u"<zzattr>\r\nx = 1", UNIT},
    {"statement annotation of two words", u"<zz ww>\r\nx = 1", u"<zz>\r\nx = 1", UNIT},
    {"statement annotation of a dotted word", u"<zz.ww>\r\nx = 1", u"<zz>\r\nx = 1", UNIT},
    {"statement annotation with a path", u"<zz = ww.vv>\r\nx = 1", u"<zz>\r\nx = 1", UNIT},
    {"statement annotation with a number", u"<zz = 1>\r\nx = 1", u"<zz>\r\nx = 1", UNIT},
    {"statement annotation Destructeur", u"<Destructeur>\r\nx = 1", u"x = 1", UNIT},
    {"named annotation with a colon name", u"<zz:ww>\r\nx = 1", u"x = 1", UNIT},
    {"named annotation with a colon name and a value", u"<zz:ww = 1>\r\nx = 1", u"<zz:ww>\r\nx = 1", UNIT},
    {"named annotation with a colon name and a call", u"<zz:ww(1)>\r\nx = 1", u"<zz:ww>\r\nx = 1", UNIT},
    {"named annotation with a colon name and words", u"<zz:ww vv>\r\nx = 1", u"<zz:ww>\r\nx = 1", UNIT},
    {"named annotation with a colon name, words and a value", u"<zz:ww vv = 1>\r\nx = 1", u"<zz:ww>\r\nx = 1", UNIT},
    {"named annotation with a colon name, words and a call", u"<zz:ww vv(1)>\r\nx = 1", u"<zz:ww>\r\nx = 1", UNIT},
    {"named annotation with more attributes", u"<zz:ww, vv>\r\nx = 1", u"<zz:ww>\r\nx = 1", UNIT},
    {"named annotation with a dotted colon name", u"<zz:ww.vv>\r\nx = 1", u"<zz:ww>\r\nx = 1", UNIT},
    /* declarations */
    {"declaration with an annotation and an arrow value", u"z est un entier <utile> <- 2", u"z est un entier <utile>", UNIT},
    {"declaration with an annotation and an initial value", u"z est un entier <utile> <= 2", u"z est un entier <utile>", UNIT},
    {"declaration with an annotation and a value", u"z est un entier <utile> = 2", u"z est un entier <utile>", UNIT},
    {"declaration with an annotation and >=", u"z est un entier <utile>= 2", u"z est un entier <utile>", UNIT},
    {"byte", u"z est un octet", u"z est un entier", UNIT},
    {"integer on 2 bytes", u"z est un entier sur 2 octets", u"z est un entier", UNIT},
    {"unsigned on a size", u"z est un entier sans signe sur 2", u"z est un entier", UNIT},
    {"on a size unsigned", u"z est un entier sur 2 sans signe", u"z est un entier", UNIT},
    {"int", u"z est un int", u"z est un entier sur 8", UNIT},
    {"unsigned int", u"z est un unsigned int", u"z est un entier", UNIT},
    {"entier système", u"z est un entier système", u"z est un entier", UNIT},
    {"system int", u"z est un system int", u"z est un entier", UNIT},
    {"string", u"z est une chaîne", u"z est un entier", UNIT},
    {"string of a size", u"z est une chaîne sur 10", u"z est une chaîne", UNIT},
    {"string OF a size", u"z est une chaîne de 10", u"z est une chaîne", UNIT},
    {"string of a bare size", u"z est une chaîne 10", u"z est une chaîne", UNIT},
    {"fixed string first", u"z est une fixe chaîne sur 10", u"z est une chaîne", UNIT},
    {"ASCIIZ string", u"z est une ASCIIZ chaîne sur 10", u"z est une chaîne", UNIT},
    {"Pascal string", u"z est une Pascal chaîne sur 10", u"z est une chaîne", UNIT},
    {"string ASCIIZ", u"z est une chaîne ASCIIZ sur 10", u"z est une chaîne", UNIT},
    {"string Pascal", u"z est une chaîne Pascal sur 10", u"z est une chaîne", UNIT},
    {"UNICODE string", u"z est une UNICODE chaîne", u"z est un entier", UNIT},
    {"UNICODE string of a size", u"z est une UNICODE chaîne sur 10", u"z est une UNICODE chaîne", UNIT},
    {"string UNICODE", u"z est une chaîne UNICODE", u"z est un entier", UNIT},
    {"string UNICODE of a size", u"z est une chaîne UNICODE sur 10", u"z est une chaîne UNICODE", UNIT},
    {"ANSI string", u"z est une ANSI chaîne", u"z est un entier", UNIT},
    {"ANSI string of a size", u"z est une ANSI chaîne sur 10", u"z est une ANSI chaîne", UNIT},
    {"string ANSI", u"z est une chaîne ANSI", u"z est un entier", UNIT},
    {"string ANSI of a size", u"z est une chaîne ANSI sur 10", u"z est une chaîne ANSI", UNIT},
    {"procedure type", u"z est une procédure", u"z est un entier", UNIT},
    {"numeric of any precision", u"z est un numérique(*)", u"z est un numérique", UNIT},
    {"numeric of a precision", u"z est un numérique(10)", u"z est un numérique", UNIT},
    {"numeric of a precision and a scale", u"z est un numérique(10, 2)", u"z est un numérique(10)", UNIT},
    {"entier_55", u"z est un entier_55", u"z est un entier", UNIT},
    {"entier_55 unsigned", u"z est un entier_55 sans signe", u"z est un entier_55", UNIT},
    {"entier court", u"z est un entier court", u"z est un entier", UNIT},
    {"short int", u"z est un short int", u"z est un entier", UNIT},
    {"entier long unsigned", u"z est un entier long sans signe", u"z est un entier long", UNIT},
    {"réel_55", u"z est un réel_55", u"z est un réel", UNIT},
    {"unsigned long int", u"z est un unsigned long int", u"z est un long int", UNIT},
    {"long unsigned int", u"z est un long unsigned int", u"z est un long int", UNIT},
    {"entier long unsigned against unsigned long int", u"z est un entier long sans signe", u"z est un entier", UNIT},
    {"réel double", u"z est un réel double", u"z est un entier", UNIT},
    {"double réel", u"z est un double réel", u"z est un entier", UNIT},
    {"dynamic type", u"z est un dynamique", u"z est un entier", UNIT},
    {"dynamic named type", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un dynamique S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"dynamic automation object", u"z est un dynamique Automation objet", u"z est un entier", UNIT},
    {"dynamic object", u"z est un dynamique objet", u"z est un entier", UNIT},
    {"dynamic object named", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un dynamique objet S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"automation of a name", u"z est un Automation \"zz\"", u"z est un entier", UNIT},
    {"automation dynamic", u"z est un Automation dynamique", u"z est un entier", UNIT},
    {"dynamic automation", u"z est un dynamique Automation", u"z est un entier", UNIT},
    {"dynamic object automation", u"z est un dynamique objet Automation", u"z est un entier", UNIT},
    {"system type", u"z est un system", u"z est un entier", UNIT},
    {"system path type", u"z est un system.zz", u"z est un entier", UNIT},
    {"system path dynamic", u"z est un system.zz dynamique", u"z est un entier", UNIT},
    {"system dynamic", u"z est un system dynamique", u"z est un entier", UNIT},
    {"dynamic system", u"z est un dynamique system", u"z est un entier", UNIT},
    {"dynamic object system", u"z est un dynamique objet system", u"z est un entier", UNIT},
    {"named type of a size", u"z est un zz sur 4", u"z est un entier", UNIT},
    {"named type with a name", u"z est un zz ww", u"z est un entier", UNIT},
    {"named type with an annotation", u"z est un zz <utile>", u"z est un entier", UNIT},
    {"named type of a type", u"z est un zz de entiers", u"z est un entier", UNIT},
    {"object automation", u"z est un objet Automation \"zz\"", u"z est un entier", UNIT},
    {"object automation dynamic", u"z est un objet Automation dynamique", u"z est un entier", UNIT},
    {"object dynamic automation", u"z est un objet dynamique Automation", u"z est un entier", UNIT},
    {"object named dynamic", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un objet S dynamique",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"object dynamic named", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un objet dynamique S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"object dynamic", u"z est un objet dynamique", u"z est un entier", UNIT},
    {"object system", u"z est un objet system", u"z est un entier", UNIT},
    {"object system dynamic", u"z est un objet system dynamique", u"z est un entier", UNIT},
    {"object dynamic system", u"z est un objet dynamique system", u"z est un entier", UNIT},
    {"named type path with a dot", u"z est un zz.ww", u"z est un entier", UNIT},
    {"named type path with a colon name", u"z est un zz:ww", u"z est un entier", UNIT},
    {"named type path with arguments", u"z est un zz(1)", u"z est un entier", UNIT},
    {"named type path with an index", u"z est un zz[1]", u"z est un entier", UNIT},
    {"named type path with a dotted string", u"z est un zz.\"ww\"", u"z est un entier", UNIT},
    {"named type path of a string", u"z est un \"zz\"", u"z est un entier", UNIT},
    {"named type path with a quoted name", u"z est un 'zz'", u"z est un entier", UNIT},
    {"array of a byte count", u"z est un tableau de 3 octet", u"z est un tableau de 3 entiers", UNIT},
    {"array of byte-sized reals", u"z est un tableau de 3 octets réel", u"z est un tableau de 3 entiers", UNIT},
    {"array of byte-sized integers", u"z est un tableau de 3 octets entier", u"z est un tableau de 3 réels", UNIT},
    {"array of byte-sized unsigned", u"z est un tableau de 3 octets unsigned entier", u"z est un tableau de 3 réels", UNIT},
    {"array of a sized element", u"z est un tableau de 3 sur 4", u"z est un tableau de 3 entiers", UNIT},
    {"array of an annotated element", u"z est un tableau de 3 <utile>", u"z est un tableau de 3 entiers", UNIT},
    {"array of an element of a type", u"z est un tableau de 3 de entiers", u"z est un tableau de 3 réels", UNIT},
    {"array dimensions without OF", u"z est un tableau 2 par 3 entiers", u"z est un tableau de 2 entiers", UNIT},
    {"array in brackets with OF", u"z est un tableau [2, 3] de entiers", u"z est un tableau de 2 entiers", UNIT},
    {"array OF brackets", u"z est un tableau de [2, 3] entiers", u"z est un tableau de 2 entiers", UNIT},
    {"array of two dimensions by a comma", u"z est un tableau de 2, 3 entiers", u"z est un tableau de 2 entiers", UNIT},
    {"array dynamic", u"z est un tableau dynamique", u"z est un entier", UNIT},
    {"dynamic array", u"z est un dynamique tableau", u"z est un entier", UNIT},
    {"array static", u"z est un tableau statique de 3 entiers", u"z est un entier", UNIT},
    {"static array", u"z est un statique tableau de 3 entiers", u"z est un entier", UNIT},
    {"array fixed", u"z est un tableau fixe de 3 entiers", u"z est un entier", UNIT},
    {"fixed array", u"z est un fixe tableau de 3 entiers", u"z est un entier", UNIT},
    {"array local", u"z est un tableau local de 3 entiers", u"z est un entier", UNIT},
    {"local array", u"z est un local tableau de 3 entiers", u"z est un entier", UNIT},
    {"sized int", u"z est 2 octets int", u"z est un entier", UNIT},
    {"sized real", u"z est 4 octets réel", u"z est un entier", UNIT},
    {"sized unsigned int", u"z est 2 octets unsigned int", u"z est 2 octets int", UNIT},
    {"sized int by a minus", u"z est 2-octet int", u"z est un entier", UNIT},
    {"array in brackets without OF", u"z est un tableau [2, 3] entiers", u"z est un tableau de 2 entiers", UNIT},
    {"dynamic array against a fixed one", u"z est un dynamique tableau de 3 entiers", u"z est un tableau fixe de 3 entiers", UNIT},
    {"array of byte-sized int", u"z est un tableau de 3 octets int", u"z est un tableau de 3 réels", UNIT},
    {"array of byte-sized unsigned int", u"z est un tableau de 3 octets unsigned int", u"z est un tableau de 3 octets int", UNIT},
    {"quoted name", u"'zz' est un entier", u"", UNIT},
    {"associative array word first", u"z est un associative tableau de entiers", u"z est un entier", UNIT},
    /* members and type definitions */
    {"class", u"C est une classe\r\nn est entier\r\nFIN\r\nv est un C", u"v est un entier", UNIT},
    {"composite OF", u"c est composée de\r\nn est entier\r\nFIN", u"c est un entier", UNIT},
    {"composite WITH", u"c est composée with\r\nn est entier\r\nFIN", u"c est un entier", UNIT},
    {"enumeration alone", u"E est une Enumération\r\nA1\r\nFIN", u"", UNIT},
    {"combination alone", u"E est une Combinaison\r\nA1\r\nFIN", u"", UNIT},
    {"enumeration with an annotation", u"E est une Enumération\r\nA1 <utile>\r\nFIN",
     u"E est une Enumération\r\nA1\r\nFIN", UNIT},
    {"enumeration item annotated with a value", u"E est une Enumération\r\nA1 <utile> = 5\r\nFIN",
     u"E est une Enumération\r\nA1 = 5\r\nFIN", UNIT},
    {"enumeration item annotation >=", u"E est une Enumération\r\nA1 <utile>= 5\r\nFIN",
     u"E est une Enumération\r\nA1 = 5\r\nFIN", UNIT},
    {"enumeration item in brackets", u"E est une Enumération\r\n[F]\r\nFIN", u"E est une Enumération\r\nFIN",
     UNIT},
    {"enumeration body in angles", u"E est une Enumération\r\n<F>\r\nFIN", u"E est une Enumération\r\nFIN",
     UNIT},
    {"enumeration body in angles before END", u"E est une Enumération\r\n<F> FIN", u"E est une Enumération\r\nFIN", UNIT},
    {"combination value", u"E est une Combinaison\r\nA1 = 4\r\nFIN", u"E est une Combinaison\r\nA1\r\nFIN",
     UNIT},
    {"combination item annotation >=", u"E est une Combinaison\r\nA1 <utile>= 4\r\nFIN",
     u"E est une Combinaison\r\nA1 = 4\r\nFIN", UNIT},
    {"combination item in brackets", u"E est une Combinaison\r\n[F]\r\nFIN", u"E est une Combinaison\r\nFIN",
     UNIT},
    {"combination of combinations", u"E est une Combinaison\r\nA1\r\nA2\r\nA3 = A1 - A2\r\nFIN",
     u"E est une Combinaison\r\nA1\r\nA2\r\nFIN", UNIT},
    {"combination item minus", u"E est une Combinaison\r\nA1\r\nA2 - A1\r\nFIN",
     u"E est une Combinaison\r\nA1\r\nFIN", UNIT},
    {"structure member OBJECT", u"S est une structure\r\nobjet zz\r\nFIN\r\nv est un S", u"S est une structure\r\nFIN\r\nv est un S", UNIT},
    {"structure member two visibilities", u"S est une structure\r\nPUBLIC PRIVÉ\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nPUBLIC\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member visibility CONSTANT", u"S est une structure\r\nPUBLIC CONSTANT\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member PROTECTED", u"S est une structure\r\nPROTÉGÉ\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member annotation >=", u"S est une structure\r\nn est entier <utile>= 2\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member annotation = value", u"S est une structure\r\nn est entier <utile> = 2\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
};

/* Chinese routine headers, compiled without the declarations before them. */
const STPresenceRow kaChineseHeaderRows[] = {
    {"procedure typed parameter", u"PROCEDURE P(p1 是 整数型)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure LET typed parameter", u"PROCEDURE P(定义 p1 为 整数型)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
};

/* The watched expression and the external language's statement: compiled in their own modes. */
const STPresenceRow kaModeRows[] = {
    {"watched expression", u"1 + 2", u"1", CODE, COMPILE_MODE_WATCH},
    {"external assignment", u"x = 2", u"x", CODE, COMPILE_MODE_EXTERNAL},
    {"external increment", u"x++", u"x", CODE, COMPILE_MODE_EXTERNAL},
    {"external decrement", u"x--", u"x", CODE, COMPILE_MODE_EXTERNAL},
    {"external +=", u"x += 2", u"x", CODE, COMPILE_MODE_EXTERNAL},
    {"external -=", u"x -= 2", u"x", CODE, COMPILE_MODE_EXTERNAL},
    {"external path", u"x", u"1", CODE, COMPILE_MODE_EXTERNAL},
};

/* Routine headers, compiled without the declarations before them (a header opens the source). */
const STPresenceRow kaHeaderRows[] = {
    {"procedure parameter", u"PROCEDURE P(p1)\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure typed parameter", u"PROCEDURE P(p1 est un entier)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure parameter default", u"PROCEDURE P(p1 = 1)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure parameter annotation", u"PROCEDURE P(p1 <utile>)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure LOCAL parameter", u"PROCEDURE P(LOCAL p1)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure LET parameter", u"PROCEDURE P(soit p1 est un entier)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure star parameter", u"PROCEDURE P(*)\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure result type", u"PROCEDURE P() : entier\r\nRENVOYER 1", u"PROCEDURE P()\r\nRENVOYER 1", UNIT},
    {"procedure visibility", u"PROCEDURE PRIVÉ P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure PUBLIC", u"PROCEDURE PUBLIC P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure GLOBAL", u"PROCEDURE GLOBALE P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure VIRTUAL", u"PROCEDURE VIRTUELLE P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"FUNCTION", u"FONCTION P()\r\nx = 1", u"x = 1", UNIT},
    {"constructor call", u"PROCEDURE P()\r\nConstructeur zz(1)\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"PROCEDURE", u"PROCEDURE P()\r\nx = 1", u"x = 1", UNIT},
    {"procedure result comma annotation", u"PROCEDURE P(), utile\r\nRENVOYER 1", u"PROCEDURE P()\r\nRENVOYER 1", UNIT},
    {"procedure result type with a comma annotation", u"PROCEDURE P() : entier, utile\r\nRENVOYER 1", u"PROCEDURE P() : entier\r\nRENVOYER 1",
     UNIT},
    {"procedure two parameters", u"PROCEDURE P(p1, p2)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure CONSTANT parameter", u"PROCEDURE P(CONSTANT p1)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure parameter annotation and default", u"PROCEDURE P(p1 <utile> = 1)\r\nx = 1", u"PROCEDURE P(p1 = 1)\r\nx = 1",
     UNIT},
    {"procedure parameter annotation >=", u"PROCEDURE P(p1 <utile>= 1)\r\nx = 1", u"PROCEDURE P(p1 = 1)\r\nx = 1", UNIT},
    {"procedure array parameter", u"PROCEDURE P(p1 est un tableau de entiers)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure array parameter by dimensions", u"PROCEDURE P(p1 est un tableau de 2 par 3 entiers)\r\nx = 1",
     u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure array parameter OF dimensions", u"PROCEDURE P(p1 est un tableau 2 par 3 entiers)\r\nx = 1",
     u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure array parameter in brackets", u"PROCEDURE P(p1 est un tableau [2, 3] entiers)\r\nx = 1",
     u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure array parameter in brackets OF", u"PROCEDURE P(p1 est un tableau [2, 3] de entiers)\r\nx = 1",
     u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure array parameter OF brackets", u"PROCEDURE P(p1 est un tableau de [2, 3] entiers)\r\nx = 1",
     u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure array dynamic parameter", u"PROCEDURE P(p1 est un tableau dynamique)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure dynamic array parameter", u"PROCEDURE P(p1 est un dynamique tableau)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure associative array parameter", u"PROCEDURE P(p1 est un associative tableau de entiers)\r\nx = 1",
     u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure array associatif parameter", u"PROCEDURE P(p1 est un tableau associatif de entiers)\r\nx = 1",
     u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure result annotation", u"PROCEDURE P() <utile>\r\nRENVOYER 1", u"PROCEDURE P()\r\nRENVOYER 1", UNIT},
    {"procedure result annotation and type", u"PROCEDURE P() <utile> : entier\r\nRENVOYER 1", u"PROCEDURE P() : entier\r\nRENVOYER 1",
     UNIT},
    {"procedure PROTECTED", u"PROCEDURE PROTÉGÉ P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure LOCAL", u"PROCEDURE LOCAL P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure quoted name", u"PROCEDURE 'P'()\r\nx = 1", u"x = 1", UNIT},
    {"procedure string name", u"PROCEDURE \"P\"()\r\nx = 1", u"x = 1", UNIT},
    {"procedure Constructeur", u"PROCEDURE Constructeur()\r\nx = 1", u"x = 1", UNIT},
    {"procedure Destructeur", u"PROCEDURE Destructeur()\r\nx = 1", u"x = 1", UNIT},
    {"constructor call of a colon name", u"PROCEDURE P()\r\nConstructeur :zz(1)\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"opening comment", u"// note\r\nx = 1", u"x = 1", UNIT},
    {"opening empty lines", u"\r\n\r\nx = 1", u"x = 1", UNIT},
};

// These rows also follow kDeclarations, whose words are French, so a service with the Chinese
// keywords on has to go on reading the French ones. Most rows keep the names of the table above
// and change the keywords. Both sources of a pair are written with Chinese words where they have
// keywords, so the pair differs by the construct and not by the language: "FOR step" sets a loop
// with 间距 2 against the same loop without it.
const STPresenceRow kaChineseRows[] = {
    /* statements */
    {"IF", u"如果 x = 1 那么 x = 2", u"x = 2", CODE},
    {"IF block", u"如果 x = 1 那么\r\nx = 2\r\n结束", u"x = 2", CODE},
    {"IF without THEN", u"如果 x = 1\r\nx = 2\r\n结束", u"x = 2", CODE},
    {"ELSE", u"如果 x = 1 那么\r\nx = 2\r\n否则\r\nx = 3\r\n结束", u"如果 x = 1 那么\r\nx = 2\r\n结束", CODE},
    {"ELSE IF", u"如果 x = 1 那么\r\nx = 2\r\n否则 如果 x = 2 那么\r\nx = 3\r\n结束", u"如果 x = 1 那么\r\nx = 2\r\n结束",
     CODE},
    {"WHILE", u"只要 x < 10\r\nx++\r\n结束", u"x++", CODE},
    {"WHILE with a semicolon", u"只要 x < 10; x++ 结束", u"x++", CODE},
    {"LOOP", u"循环\r\nx++\r\n如果 x > 3 那么 跳出\r\n结束", u"x++", CODE},
    {"LOOP until", u"循环\r\nx++\r\n直到 x > 3", u"x++", CODE},
    {"LOOP DO WHILE", u"循环\r\nx++\r\n执行 只要 x < 3", u"循环\r\nx++\r\n结束", CODE},
    {"BREAK", u"只要 x < 10\r\nx++\r\n跳出\r\n结束", u"只要 x < 10\r\nx++\r\n结束", CODE},
    {"CONTINUE", u"只要 x < 10\r\nx++\r\n继续\r\n结束", u"只要 x < 10\r\nx++\r\n结束", CODE},
    {"SWITCH", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", u"y = 1", CODE},
    {"SWITCH other case", u"根据 x\r\n情况 1\r\ny = 1\r\n其他情况\r\ny = 2\r\n结束", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", CODE},
    {"CASE range", u"根据 x\r\n情况 1 直到 3\r\ny = 1\r\n结束", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", CODE},
    {"RETURN", u"x = 1\r\n返回", u"x = 1", CODE},
    {"RETURN a value", u"返回 x", u"返回", CODE},
    {"RESULT", u"发送回 1", u"", CODE},
    {"STOP IF", u"停止 如果 x = 1", u"停止", CODE},
    {"GOTO", u"跳到 suite\r\nx = 1\r\nsuite:\r\nx = 2", u"x = 1\r\nsuite:\r\nx = 2", CODE},
    {"WHEN EXCEPTION", u"当发生 异常\r\nx = 2\r\n结束", u"x = 2", CODE},
    {"WHEN EXCEPTION inline", u"当发生 异常 x = 2", u"x = 2", CODE},
    {"WHEN EXCEPTION IN", u"当异常 存在于\r\nx = 1\r\n执行\r\nx = 2\r\n结束", u"x = 1\r\nx = 2", CODE},
    {"WHEN EXCEPTION IN ELSE", u"当异常 存在于\r\nx = 1\r\n执行\r\nx = 2\r\n否则\r\nx = 3\r\n结束",
     u"当异常 存在于\r\nx = 1\r\n执行\r\nx = 2\r\n结束", CODE},
    {"ON DO", u"当有 x 执行\r\ny = 1\r\n结束", u"y = 1", CODE},
    {"FOR counted", u"对于 i = 1 直到 10\r\nx += 1\r\n结束", u"x += 1", CODE},
    {"FOR step", u"对于 i = 1 直到 10 间距 2\r\nx += 1\r\n结束", u"对于 i = 1 直到 10\r\nx += 1\r\n结束", CODE},
    {"FOR ALL elements", u"对于 t 中每个 z\r\nx += z\r\n结束", u"x += 1", CODE},
    {"FOR ALL ELEMENT word", u"对于 t 中每个 元素 z\r\nx += z\r\n结束", u"x += 1", CODE},
    {"FOR ALL elements index", u"对于 t 中每个 z, i\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements counter", u"对于 t 中每个 z, i, c\r\nx += z\r\n结束", u"对于 t 中每个 z, i\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements key", u"对于 t 中每个 z 根据 zz\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements from the end", u"对于 t 中每个 z 从尾部\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements filter", u"对于 t 中每个 z 满足 z > 1\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements read", u"对于 t 中每个 已读 z\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements read of", u"对于 t 中每个 已读 的 z\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements extra value", u"对于 t 中每个 = 2 的 z\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL data source", u"对于 每个 \"Client\"\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL data source key", u"对于 每个 \"Client\" 根据 \"Nom\"\r\nx++\r\n结束", u"对于 每个 \"Client\"\r\nx++\r\n结束", CODE},
    {"FOR ALL data source filter", u"对于 每个 \"Client\" 满足 \"Nom\" = \"A\"\r\nx++\r\n结束", u"对于 每个 \"Client\"\r\nx++\r\n结束",
     CODE},
    {"FOR ALL data source from the end", u"对于 每个 \"Client\" 从尾部\r\nx++\r\n结束", u"对于 每个 \"Client\"\r\nx++\r\n结束", CODE},
    {"FOR ALL rows", u"对于 每行 inconnu\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL rows from the end", u"对于 每行 inconnu 从尾部\r\nx++\r\n结束", u"对于 每行 inconnu\r\nx++\r\n结束", CODE},
    {"FOR ALL rows variable", u"对于 inconnu 中每一 行 i\r\nx++\r\n结束", u"对于 每行 inconnu\r\nx++\r\n结束", CODE},
    {"FOR ALL rows counter", u"对于 inconnu 中每一 行 i, c\r\nx++\r\n结束", u"对于 inconnu 中每一 行 i\r\nx++\r\n结束", CODE},
    {"FOR ALL selected rows", u"对于 inconnu 中每个 已选择 行 i\r\nx++\r\n结束", u"对于 inconnu 中每一 行 i\r\nx++\r\n结束", CODE},
    {"FOR ALL selected rows from the end", u"对于 inconnu 中每个 已选择 行 i 从尾部\r\nx++\r\n结束",
     u"对于 inconnu 中每个 已选择 行 i\r\nx++\r\n结束", CODE},
    {"FOR ALL substrings", u"对于 s 中每个 子串 z\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL substrings from the end", u"对于 s 中每个 子串 z 从尾部\r\nx++\r\n结束", u"对于 s 中每个 子串 z\r\nx++\r\n结束", CODE},
    {"FOR ALL substrings separator", u"对于 s 中被 \",\" 分隔的每个 子串 z\r\nx++\r\n结束", u"对于 s 中每个 子串 z\r\nx++\r\n结束", CODE},
    {"FOR ALL substrings position", u"对于 s 中每个 子串 z, p\r\nx++\r\n结束", u"对于 s 中每个 子串 z\r\nx++\r\n结束", CODE},
    {"FOR ALL positions", u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL positions counter", u"对于 s 中子串 \"a\" 的每个 位置 n, c\r\nx++\r\n结束", u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束",
     CODE},
    {"FOR ALL positions third operand", u"对于 s 中子串 \"a\" 的每个 位置 n 满足 2\r\nx++\r\n结束",
     u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束", CODE},
    {"FOR ALL positions key", u"对于 s 中子串 \"a\" 的每个 位置 n 根据 zz\r\nx++\r\n结束", u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束",
     CODE},
    {"FOR ALL positions from the end", u"对于 s 中子串 \"a\" 的每个 位置 n 从尾部\r\nx++\r\n结束",
     u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束", CODE},
    /* expressions */
    {"equal", u"如果 x 等于 y 那么 x = 1", u"如果 x 那么 x = 1", CODE},
    {"not equal", u"如果 x 不等于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"less", u"如果 x 小于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"less or equal", u"如果 x 小于等于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"greater", u"如果 x 大于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"greater or equal", u"如果 x 大于等于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"loose equality", u"如果 s 约等于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"very loose equality", u"如果 s 略等于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"starts with", u"如果 s 开始于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"loose starts with", u"如果 s 约开始于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"very loose starts with", u"如果 s 略开始于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"AND", u"如果 x = 1 并且 y = 2 那么 x = 1", u"如果 x = 1 那么 x = 1", CODE},
    {"OR", u"如果 x = 1 或者 y = 2 那么 x = 1", u"如果 x = 1 那么 x = 1", CODE},
    {"NOT", u"如果 不 x = 1 那么 x = 1", u"如果 x = 1 那么 x = 1", CODE},
    {"modulo", u"x = y 取模 2", u"x = y", CODE},
    {"left shift", u"x = y 左位移 2", u"x = y", CODE},
    {"right shift", u"x = y 右位移 2", u"x = y", CODE},
    {"IS a class", u"如果 x 是 y 那么 x = 1", u"如果 x 那么 x = 1", CODE},
    {"extraction with a length", u"s = s[[2 长度是 3]]", u"s = s[[2]]", CODE},
    /* declarations */
    {"declaration", u"z 是 整数型", u"", UNIT},
    {"declaration with an article", u"z 是 一个 整数型", u"", UNIT},
    {"LET declaration", u"定义 z 为 整数型", u"", UNIT},
    {"declaration with a value", u"z 是 整数型 = 2", u"z 是 整数型", UNIT},
    {"declaration with an arrow value", u"z 是 整数型 <- 2", u"z 是 整数型", UNIT},
    {"array declaration", u"z 是 4 的 整数型", u"z 是 整数型", UNIT},
    {"string of a length", u"z 是 长度是 10 的 字符串型", u"z 是 字符串型", UNIT},
    {"RESULT alone", u"发送回", u"", CODE},
    {"RETURN = value", u"返回 = x", u"返回", CODE},
    {"RESULT = value", u"发送回 = 1", u"", CODE},
    {"FOR counted inline", u"对于 i = 1 直到 3 x++", u"x++", CODE},
    {"FOR counted with a semicolon", u"对于 i = 1 直到 3; x++ 结束", u"x++", CODE},
    {"WHEN OCCURS EXCEPTION with a colon", u"x = 1\r\n当发生 异常:\r\nx = 2", u"x = 1\r\nx = 2", CODE},
    {"WHEN OCCURS ERROR with a colon", u"x = 1\r\n当发生 错误:\r\nx = 2", u"x = 1\r\nx = 2", CODE},
    {"other case with a colon", u"根据 x\r\n情况 1\r\ny = 1\r\n其他情况:\r\ny = 2\r\n结束", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", CODE},
    {"other case with THEN", u"根据 x\r\n情况 1\r\ny = 1\r\n其他情况 那么\r\ny = 2\r\n结束", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", CODE},
    {"other case with a comma and THEN", u"根据 x\r\n情况 1\r\ny = 1\r\n其他情况, 那么\r\ny = 2\r\n结束",
     u"根据 x\r\n情况 1\r\ny = 1\r\n结束", CODE},
    {"case with a colon", u"根据 x\r\n情况 1:\r\ny = 1\r\n结束", u"根据 x\r\n结束\r\ny = 1", CODE},
    {"case with THEN", u"根据 x\r\n情况 1 那么\r\ny = 1\r\n结束", u"根据 x\r\n结束\r\ny = 1", CODE},
    {"case with a comma and THEN", u"根据 x\r\n情况 1, 那么\r\ny = 1\r\n结束", u"根据 x\r\n结束\r\ny = 1", CODE},
    {"case value list", u"根据 x\r\n情况 1, 2\r\ny = 1\r\n结束", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", CODE},
    {"FOR ALL rows variable from the end", u"对于 inconnu 中每一 行 从尾部\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL selected rows alone", u"对于 inconnu 中每个 已选择 行\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL selected rows counter", u"对于 inconnu 中每个 已选择 行 i, c\r\nx++\r\n结束", u"对于 inconnu 中每个 已选择 行 i\r\nx++\r\n结束",
     CODE},
    {"FOR ALL substrings counter", u"对于 s 中每个 子串 z, p, c\r\nx++\r\n结束", u"对于 s 中每个 子串 z, p\r\nx++\r\n结束", CODE},
    {"FOR ALL substrings separator position", u"对于 s 中被 \",\" 分隔的每个 子串 z, p\r\nx++\r\n结束",
     u"对于 s 中被 \",\" 分隔的每个 子串 z\r\nx++\r\n结束", CODE},
    {"FOR ALL substrings separator counter", u"对于 s 中被 \",\" 分隔的每个 子串 z, p, c\r\nx++\r\n结束",
     u"对于 s 中被 \",\" 分隔的每个 子串 z, p\r\nx++\r\n结束", CODE},
    {"FOR ALL elements in parentheses", u"对于 t 中每个 = 2 的 (z)\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements key and filter", u"对于 每个 \"Client\" 根据 \"Nom\" 满足 \"Nom\" = \"A\"\r\nx++\r\n结束",
     u"对于 每个 \"Client\" 根据 \"Nom\"\r\nx++\r\n结束", CODE},
    {"IS as a value", u"x = 是", u"x = 0", CODE},
    {"declaration variable word", u"z 是 整数型 变量", u"z 是 整数型", UNIT},
    {"unsigned declaration", u"z 是 无符号 整数型", u"z 是 整数型", UNIT},
    {"object reference", u"z 是 对象引用型", u"z 是 整数型", UNIT},
    {"declaration annotation", u"z 是 整数型 <utile>", u"z 是 整数型", UNIT},
    {"declaration annotation = value", u"z 是 整数型 <utile> = 2", u"z 是 整数型 <utile>", UNIT},
    {"declaration annotation >= value", u"z 是 整数型 <utile>= 2", u"z 是 整数型 <utile>", UNIT},
    {"declaration initial value", u"z 是 整数型 <= 2", u"z 是 整数型", UNIT},
    {"declaration annotation arrow value", u"z 是 整数型 <utile> <- 2", u"z 是 整数型 <utile>", UNIT},
    {"declaration annotation initial value", u"z 是 整数型 <utile> <= 2", u"z 是 整数型 <utile>", UNIT},
    {"sized integer", u"z 是 2 字节 整数型", u"z 是 整数型", UNIT},
    {"sized integer with OF", u"z 是 2 字节 的 整数型", u"z 是 整数型", UNIT},
    {"sized real", u"z 是 8 字节 浮点型", u"z 是 整数型", UNIT},
    {"sized int", u"z 是 2 字节 int", u"z 是 整数型", UNIT},
    {"sized int with OF", u"z 是 2 字节 的 int", u"z 是 整数型", UNIT},
    {"sized real keyword", u"z 是 8 字节 real", u"z 是 整数型", UNIT},
    {"sized real keyword with OF", u"z 是 8 字节 的 real", u"z 是 整数型", UNIT},
    {"sized unsigned int", u"z 是 2 字节 无符号 int", u"z 是 2 字节 int", UNIT},
    {"sized unsigned int with OF", u"z 是 2 字节 的 无符号 int", u"z 是 2 字节 int", UNIT},
    {"sized int by a minus", u"z 是 2 - 字节 int", u"z 是 整数型", UNIT},
    {"variable word", u"z 是 整数型 变量", u"z 是 整数型", UNIT},
    {"extern code", u"外部代码 \"zz.txt\"", u"", CODE},
    {"FOR ALL rows alone", u"对于 inconnu 中每一 行\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL elements read in parentheses", u"对于 t 中每个 已读 (z)\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements extra value of", u"对于 t 中每个 = 2 的 z\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements extra value of in parentheses", u"对于 t 中每个 = 2 的 (z)\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"sized real with OF", u"z 是 8 字节 的 浮点型", u"z 是 整数型", UNIT},
    {"sized unsigned", u"z 是 2 字节 无符号 整数型", u"z 是 2 字节 整数型", UNIT},
    {"sized unsigned with OF", u"z 是 2 字节 的 无符号 整数型", u"z 是 2 字节 整数型", UNIT},
    {"sized by a minus", u"z 是 2 - 字节 整数型", u"z 是 整数型", UNIT},
    {"qualified system", u"z 是 系统 整数型", u"z 是 整数型", UNIT},
    {"qualified ANSI", u"z 是 ANSI 字符串型", u"z 是 字符串型", UNIT},
    {"qualified ASCIIZ", u"z 是 ASCIIZ 字符串型", u"z 是 字符串型", UNIT},
    {"qualified Pascal", u"z 是 Pascal 字符串型", u"z 是 字符串型", UNIT},
    {"qualified padded", u"z 是 补全空格 字符串型", u"z 是 字符串型", UNIT},
    {"count of a type", u"z 是 4 zz 的 整数型", u"z 是 整数型", UNIT},
    {"count of a qualified type", u"z 是 4 zz 的 无符号 整数型", u"z 是 整数型", UNIT},
    {"string of a length qualified", u"z 是 长度是 10 的 UNICODE 字符串型", u"z 是 字符串型", UNIT},
    {"named object type", u"z 是 zz 对象型", u"z 是 整数型", UNIT},
    {"named reference type", u"z 是 zz 引用型", u"z 是 整数型", UNIT},
    {"named object reference type", u"z 是 zz 对象引用型", u"z 是 整数型", UNIT},
    {"automation object", u"z 是 Automation 对象型 \"zz\"", u"z 是 整数型", UNIT},
    {"automation object reference", u"z 是 Automation 对象引用型", u"z 是 整数型", UNIT},
    {"procedure type", u"z 是 过程型", u"z 是 整数型", UNIT},
    {"declaration annotation arrow", u"z 是 整数型 <utile> <- 2", u"z 是 整数型", UNIT},
    {"container of a type", u"z 是 整数型 的 数组型", u"z 是 整数型", UNIT},
    {"container of a container", u"z 是 整数型 的 数组型 的 数组型", u"z 是 整数型 的 数组型", UNIT},
    {"container annotated of a container", u"z 是 整数型 的 数组型 <utile> 的 数组型", u"z 是 整数型 的 数组型", UNIT},
    {"container annotated", u"z 是 整数型 的 数组型 <utile>", u"z 是 整数型 的 数组型", UNIT},
    {"container of a container annotated", u"z 是 整数型 的 数组型 的 数组型 <utile>", u"z 是 整数型 的 数组型 的 数组型", UNIT},
    {"containers both annotated", u"z 是 整数型 的 数组型 <utile> 的 数组型 <utile>", u"z 是 整数型 的 数组型", UNIT},
    {"container with a value", u"z 是 整数型 的 数组型 = 1", u"z 是 整数型 的 数组型", UNIT},
    {"container of a container with a value", u"z 是 整数型 的 数组型 的 数组型 = 1", u"z 是 整数型 的 数组型", UNIT},
    {"container annotated of a container with a value", u"z 是 整数型 的 数组型 <utile> 的 数组型 = 1", u"z 是 整数型 的 数组型", UNIT},
    {"container annotated with a value", u"z 是 整数型 的 数组型 <utile> = 1", u"z 是 整数型 的 数组型", UNIT},
    {"container of a container annotated with a value", u"z 是 整数型 的 数组型 的 数组型 <utile> = 1", u"z 是 整数型 的 数组型", UNIT},
    {"containers both annotated with a value", u"z 是 整数型 的 数组型 <utile> 的 数组型 <utile> = 1", u"z 是 整数型 的 数组型", UNIT},
    {"container annotated >= value", u"z 是 整数型 的 数组型 <utile>= 1", u"z 是 整数型 的 数组型", UNIT},
    {"container of a container annotated >= value", u"z 是 整数型 的 数组型 的 数组型 <utile>= 1", u"z 是 整数型 的 数组型", UNIT},
    {"containers both annotated >= value", u"z 是 整数型 的 数组型 <utile> 的 数组型 <utile>= 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container arrow", u"定义 z 为 整数型 的 数组型 <- 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container of a container arrow", u"定义 z 为 整数型 的 数组型 的 数组型 <- 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container annotated of a container arrow", u"定义 z 为 整数型 的 数组型 <utile> 的 数组型 <- 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container annotated arrow", u"定义 z 为 整数型 的 数组型 <utile> <- 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container of a container annotated arrow", u"定义 z 为 整数型 的 数组型 的 数组型 <utile> <- 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET containers both annotated arrow", u"定义 z 为 整数型 的 数组型 <utile> 的 数组型 <utile> <- 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container initial value", u"定义 z 为 整数型 的 数组型 <= 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container of a container initial value", u"定义 z 为 整数型 的 数组型 的 数组型 <= 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container annotated of a container initial value", u"定义 z 为 整数型 的 数组型 <utile> 的 数组型 <= 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container annotated initial value", u"定义 z 为 整数型 的 数组型 <utile> <= 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET container of a container annotated initial value", u"定义 z 为 整数型 的 数组型 的 数组型 <utile> <= 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET containers both annotated initial value", u"定义 z 为 整数型 的 数组型 <utile> 的 数组型 <utile> <= 1", u"z 是 整数型 的 数组型", UNIT},
    {"LET annotated initial value", u"定义 z 为 整数型 <utile> <= 1", u"定义 z 为 整数型", UNIT},
    {"LET structure", u"定义 S 为 结构型\r\nn 是 整数型\r\n结束\r\nv 是 S", u"v 是 整数型", UNIT},
    {"structure member", u"S 是 结构型\r\nn 是 整数型\r\nm 是 整数型\r\n结束\r\nv 是 S", u"S 是 结构型\r\nn 是 整数型\r\n结束\r\nv 是 S", UNIT},
    {"structure LET member", u"S 是 结构型\r\nn 是 整数型\r\n定义 m 为 整数型\r\n结束\r\nv 是 S", u"S 是 结构型\r\nn 是 整数型\r\n结束\r\nv 是 S",
     UNIT},
    {"structure public constant member", u"S 是 结构型\r\n公有只读\r\nn 是 整数型\r\n结束\r\nv 是 S", u"S 是 结构型\r\nn 是 整数型\r\n结束\r\nv 是 S",
     UNIT},
    {"structure protected constant member", u"S 是 结构型\r\n保护只读\r\nn 是 整数型\r\n结束\r\nv 是 S",
     u"S 是 结构型\r\nn 是 整数型\r\n结束\r\nv 是 S", UNIT},
    {"FOR ALL elements read with OF", u"对于 t 中每个 已读 的 z, i\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements read index", u"对于 t 中每个 已读 z, i\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements read with OF counter", u"对于 t 中每个 已读 的 z, i, c\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements read counter", u"对于 t 中每个 已读 z, i, c\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements extra value index", u"对于 t 中每个 = 2 的 z, i\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements extra value counter", u"对于 t 中每个 = 2 的 z, i, c\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL data source key and filter", u"对于 每个 \"Client\" 根据 \"Nom\" 满足 \"Nom\" = \"A\"\r\nx++\r\n结束",
     u"对于 每个 \"Client\"\r\nx++\r\n结束", CODE},
};

/* Constructs that add nothing to a unit by design, with the reason. */
const struct {
    // Joined with the reason to name the row in a failure message, and passed to the coverage
    // count as the name of the row.
    const char *pszConstruct;
    // A reason is owed for each entry, since a place in this table exempts a construct from the
    // rule that it must leave a trace. Nothing compares the text; it is shown when the row fails.
    const char *pszReason;
    // Compiled after kDeclarations, like the rows of kaRows. There is no column for the part to
    // compare: the test holds the code of the two units to be equal and leaves the rest of the
    // unit aside. The "#LINE" row needs that, as by its own reason the line records do change.
    const char16_t *pszWith;
    // Both sources of a pair must compile, so this one has to be a complete source too and not a
    // fragment.
    const char16_t *pszWithout;
} kaByDesign[] = {
    {"#LINE", "it sets the parser's line counter, which the unit's line records then follow", u"#LINE 40\r\nx = 1",
     u"x = 1"},
    {"expected-error note", "a note for a test run; the parser alone reads it",
     u"#ErreurCompilationAttendue = 501\r\nx = 1", u"x = 1"},
    {"unary plus", "a number's value unchanged (folded)", u"x = +1", u"x = 1"},
    {"_DBG_CPL_", "a note for the compiler's own debugging; no code is its", u"_DBG_CPL_(1)\r\nx = 1", u"x = 1"},
    {"label", "a place a GOTO may name; a label nobody names adds no code", u"suite:\r\nx = 1", u"x = 1"},
    {"article", "un / une / des only reads as French", u"z est un entier\r\nx = 1", u"z est entier\r\nx = 1"},
    {"THEN word", "the IF's condition ends at the line's end as well", u"SI x = 1 ALORS\r\nx = 2\r\nFIN",
     u"SI x = 1\r\nx = 2\r\nFIN"},
    {"#IF target 0", "a clause for target 0 names no target: it has no code", u"#SI CIBLE = 0\r\nx = 2\r\n#FIN\r\nx = 1",
     u"x = 1"},
    {"BREAK with a colon", "written with a colon, SORTIR marks no jump: the language compiles it to nothing",
     u"TANTQUE x < 10\r\nx++\r\nSORTIR:\r\nFIN", u"TANTQUE x < 10\r\nx++\r\nFIN"},
    {"CONTINUE with a colon", "CONTINUER: likewise", u"TANTQUE x < 10\r\nx++\r\nCONTINUER:\r\nFIN",
     u"TANTQUE x < 10\r\nx++\r\nFIN"},
    {"EXTERN names", "it names data sources a FOR ALL may then walk by name; the names are kept while compiling only",
     u"EXTERNE zz\r\nx = 1", u"x = 1"},
    {"FOR ALL direction name", "a name turns the walk backwards only when the host knows it as an element of that kind; "
     "any other name leaves the default direction", u"POUR TOUT z DE t zz\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN"},
    {"FOR ALL data source direction", "likewise", u"POUR TOUT \"Client\" zz\r\nx++\r\nFIN", u"POUR TOUT \"Client\"\r\nx++\r\nFIN"},
    {"entier long", "long is the 4-byte integer the machine calls long (with information 2102)", u"z est un entier long\r\nx = 1",
     u"z est un entier\r\nx = 1"},
    {"long int", "likewise", u"z est un long int\r\nx = 1", u"z est un entier\r\nx = 1"},
    {"OBJECT before a type name", "the word only says the type is a class or structure",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un objet S\r\nx = 1", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S\r\nx = 1"},
    {"EXTERN name list", "as EXTERN names", u"EXTERNE zz, ww.vv\r\nx = 1", u"x = 1"},
    {"_DBG_CPL_ with arguments", "as _DBG_CPL_", u"_DBG_CPL_(1, 2)\r\nx = 1", u"x = 1"},
    {"expected-error note of two numbers", "as the expected-error note", u"#ErreurCompilationAttendue = 501, 2\r\nx = 1", u"x = 1"},
    {"expected-error note on a case", "as the expected-error note",
     u"SELON x\r\nCAS 1 #ErreurCompilationAttendue = 501\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN"},
    {"comment", "a note for the reader", u"x = 1 // note\r\ny = 2", u"x = 1\r\ny = 2"},
    {"article TO", "A before a type reads as an article, as un / une do", u"z est A entier\r\nx = 1", u"z est entier\r\nx = 1"},
    {"FOR ALL substring direction", "likewise", u"POUR TOUTE CHAINE z DE s zz\r\nx++\r\nFIN",
     u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN"},
};

/* Routine headers that add nothing by design, compiled without the declarations before them. */
const struct {
    const char *pszConstruct;
    // Some reasons point back to the entry before them, or to kaByDesign, so the order of the rows
    // carries meaning for a reader.
    const char *pszReason;
    // Compiled on its own, because a routine header has to open the source. The check is stricter
    // than for kaByDesign: the units must agree in all their bytes, not just in their code.
    const char16_t *pszWith;
    const char16_t *pszWithout;
} kaHeaderByDesign[] = {
    {"routine name's class", "the unit carries no routine name, its class's or its own: the host names the unit",
     u"PROCEDURE zz::P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1"},
    {"quoted routine name's class", "likewise", u"PROCEDURE 'zz'::P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1"},
    {"LET on an untyped parameter", "soit only opens a declaration", u"PROCEDURE P(soit p1)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1"},
    {"expected-error note among the modifiers", "as the expected-error note",
     u"PROCEDURE #ErreurCompilationAttendue = 7 P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1"},
    {"procedure type's result", "a procedure type is the plain procedure kind, without parameters or result",
     u"PROCEDURE P()\r\nz est une procédure() : entier\r\nx = 1", u"PROCEDURE P()\r\nz est une procédure()\r\nx = 1"},
};

} // namespace

// Runs the tables that need no Chinese keywords, with the ordinary parser and without counting
// coverage. It therefore shows what the compiler does in normal use, whereas the grammar test runs
// the same tables again through the traced parse.
TEST_F(ConstructPresenceUnitTest, EveryConstructReachesTheUnitOrIsRefused)
{
    ExpectEveryRowPresent(kaRows);
    // The empty text replaces kDeclarations, as a header behind other lines would no longer open
    // the source. The mode rows below get none either: a watched expression is a single expression
    // and has no place for declarations.
    ExpectEveryRowPresent(kaHeaderRows, u"");
    ExpectEveryRowPresent(kaModeRows, u"");
}

// The opposite of the check above: here a difference is the failure. It keeps the exemptions
// honest, since a construct that begins to produce code has to move to one of the tables of rows
// that must show a difference.
TEST_F(ConstructPresenceUnitTest, ConstructsThatAddNothingByDesignGiveTheSameUnit)
{
    for (const auto &row : kaByDesign) {
        SCOPED_TRACE(std::string(row.pszConstruct) + ": " + row.pszReason);
        std::vector<BYTE> with, without;
        // Both sources must compile, and ASSERT ends the test if one does not. Two refused sources
        // could leave two empty results, which would compare as equal and let the row pass without
        // having shown anything.
        ASSERT_EQ(Run(std::u16string(kDeclarations) + row.pszWith, 0, &with), 1) << ErrorText();
        ASSERT_EQ(Run(std::u16string(kDeclarations) + row.pszWithout, 0, &without), 1) << ErrorText();
        // The code alone is compared. A construct in this table may take up a line or some
        // columns, as "label" and "comment" do, and so shift positions that a unit records outside
        // its code.
        EXPECT_EQ(Code(with), Code(without));
    }
    for (const auto &row : kaHeaderByDesign) {
        SCOPED_TRACE(std::string(row.pszConstruct) + ": " + row.pszReason);
        std::vector<BYTE> with, without;
        // The mode is 0 as above, but nothing is put before the source.
        ASSERT_EQ(Run(row.pszWith, 0, &with), 1) << ErrorText();
        ASSERT_EQ(Run(row.pszWithout, 0, &without), 1) << ErrorText();
        // With headers the whole unit is compared, because what a header says is recorded outside
        // the code. A routine name or a modifier that reached the unit would show here and could
        // be missed by a look at the code.
        EXPECT_EQ(Hex(with), Hex(without));
    }
}

// Uses the fixture that has the Chinese keywords on from the start, so it does not call
// UseChineseKeywords. The general rows go after the French declarations; the header rows stand
// alone.
TEST_F(ChineseConstructPresenceUnitTest, EveryChineseConstructReachesTheUnitOrIsRefused)
{
    ExpectEveryRowPresent(kaChineseRows);
    ExpectEveryRowPresent(kaChineseHeaderRows, u"");
}

/* Every rule of the grammar is covered by a row above (reduced more often by the row's source
 * with its construct than by the one without), or carries no construct of its own for a reason
 * below; a rule added to the grammar fails here until a row compiles it with and without. */
TEST_F(ConstructPresenceUnitTest, EveryGrammarRuleHasARow)
{
    const std::vector<STGrammarRule> rules = GrammarRules();
    // Guards the whole test. If the report is missing or its headings are not found, the list is
    // empty, the loop below finds nothing uncovered, and the main check would pass without having
    // looked at a single rule.
    ASSERT_GT(rules.size(), 1000u);
    // From here on each compilation makes a CXTracedDriverParse. The hook is a global and not a
    // setting of the service, so it still holds after UseChineseKeywords has put a new service in
    // place. TearDown gives the ordinary parse back.
    gpfnNewDriverParse = NewTracedDriverParse;
    CXRuleCoverage coverage(rules);
    // The rows are judged again here as well as counted, so a row that fails in its own test shows
    // up in this one too. All tables share one coverage object, because a rule may be reached from
    // any of them.
    ExpectEveryRowPresent(kaRows, kDeclarations, &coverage);
    ExpectEveryRowPresent(kaHeaderRows, u"", &coverage);
    ExpectEveryRowPresent(kaModeRows, u"", &coverage);
    /* The constructs that add nothing by design are compiled with and without as well (their
     * test above holds them to the same unit). */
    for (const auto &row : kaByDesign) {
        // The unit is received and not looked at, and the result of Run is ignored: the test for
        // these constructs already holds them to account. What counts here is the trace. The unary
        // plus in x = +1 leaves no mark on the unit, yet its rule is reduced once more with it
        // than without, and that is enough to cover it.
        std::vector<BYTE> unit;
        std::vector<int> rulesWith, rulesWithout;
        gpTracedRules = &rulesWith;
        Run(std::u16string(kDeclarations) + row.pszWith, 0, &unit);
        gpTracedRules = &rulesWithout;
        Run(std::u16string(kDeclarations) + row.pszWithout, 0, &unit);
        // Both lists are local to this turn, so the pointer is cleared before they end.
        gpTracedRules = nullptr;
        coverage.Add(row.pszConstruct, rulesWith, rulesWithout);
    }
    // The same as the loop above, but without the declarations, since these sources open with a
    // routine header.
    for (const auto &row : kaHeaderByDesign) {
        std::vector<BYTE> unit;
        std::vector<int> rulesWith, rulesWithout;
        gpTracedRules = &rulesWith;
        Run(row.pszWith, 0, &unit);
        gpTracedRules = &rulesWithout;
        Run(row.pszWithout, 0, &unit);
        gpTracedRules = nullptr;
        coverage.Add(row.pszConstruct, rulesWith, rulesWithout);
    }
    // Comes after the French tables because it replaces the service for the rest of the test. The
    // coverage gathered so far is kept, and the Chinese rows add the rules that only their words
    // reach.
    UseChineseKeywords();
    ExpectEveryRowPresent(kaChineseRows, kDeclarations, &coverage);
    ExpectEveryRowPresent(kaChineseHeaderRows, u"", &coverage);

    // Built from the same list of rules as the coverage, so the reasons and the numbers speak of
    // one grammar.
    const CXRuleReasons reasons(rules);
    // The array is turned into a set for the look-up by text. An entry written twice would be held
    // once, and the comparison of sizes at the end would not notice it.
    const std::set<std::string> stillMissing(std::begin(kapszRulesWithoutARowYet), std::end(kapszRulesWithoutARowYet));
    // Collects those entries of the list that were met in the grammar. An entry that no longer
    // matches a rule, through a misspelling or a renamed symbol, stays out of it, and the last
    // check then finds the two sizes unequal.
    std::set<std::string> listed;
    std::string uncovered, nowCovered;
    int nUncovered = 0, nExcluded = 0;
    // Each rule ends in one of four places, tried in this order: covered by a row, excused by a
    // reason, known to lack a row, or uncovered. The order decides the counts. A rule that has a
    // row and a reason counts as covered, and a listed rule that has a reason counts as excused.
    for (const STGrammarRule &rule : rules) {
        // Noted before the first branch, because a listed rule has to be marked as found in the
        // grammar even when a row turns out to cover it.
        const bool bMissing = stillMissing.count(rule.Text()) != 0;
        if (bMissing)
            listed.insert(rule.Text());
        // A listed rule that is covered after all is collected as an error of its own. This is
        // what makes the list shrink: whoever adds the missing row has to take the entry out as
        // well.
        if (coverage.bCovered(rule.nRule)) {
            if (bMissing)
                nowCovered += "  " + std::to_string(rule.nRule) + " " + rule.Text() + "\n";
            continue;
        }
        // Asked after coverage, so a rule that is on the list of word contexts but that some row
        // does reduce is simply counted as covered. The text of the reason is not printed; the
        // rule only adds to the count.
        if (reasons.pszReason(rule)) {
            nExcluded++;
            continue;
        }
        if (bMissing)
            continue;
        // Number and text are both given, so the rule can be found in the report by its number and
        // copied by its text, which is the form the exception lists use.
        uncovered += "  " + std::to_string(rule.nRule) + " " + rule.Text() + "\n";
        nUncovered++;
    }
    // Printed on success as well, as a summary of how far the tables reach. When the checks below
    // pass and no listed rule also has a reason, the last three numbers add up to the first.
    std::printf("%zu grammar rules: %zu covered by a row, %d without a construct, %zu listed without a row yet\n", rules.size(),
                coverage.nCovered(), nExcluded, stillMissing.size());
    // The message carries the complete list of rules without a row, so one run shows all that is
    // missing and not just the first case.
    EXPECT_EQ(nUncovered, 0) << coverage.nCovered() << " rules covered, " << nExcluded << " without a construct; without a row:\n"
                             << uncovered;
    // Fails on good news: a row now reaches a rule that the list still excuses. The entry has to
    // go, or the rule could later lose its row without anyone being told.
    EXPECT_TRUE(nowCovered.empty()) << "covered now, to be taken off the list of rules without a row:\n" << nowCovered;
    // A smaller number on the left means that an entry matches no rule any more. Such an entry
    // excuses nothing, but it could hide the fact that the rule it stood for is now listed above
    // under a changed text.
    EXPECT_EQ(listed.size(), stillMissing.size()) << "a rule listed without a row is not in the grammar";
}

/* An enumeration or a combination is read as one after IS (the type words follow IS or an
 * article after it) and, the compiled unit keeping no such type, refused by its keyword: before,
 * the word was read as a type name and the declaration failed as a statement cut short. */
TEST_F(ConstructPresenceUnitTest, EnumerationsAndCombinationsAreRefusedByTheirKeyword)
{
    // The sources vary the ways in: French and English words, the accent left out, IS with and
    // without an article, and FIN or END as the closing word. Each of them must end in the same
    // refusal. Nothing is put before them, so a message about a declaration can only come from the
    // type itself.
    const struct {
        const char16_t *pszSource;
        // The keyword as the message spells it, in capitals and in its English form, whatever the
        // source wrote: both Enumération and Enumeration are reported as ENUMERATION, and
        // Combinaison as COMBINATION.
        const char *pszKeyword;
    } aCases[] = {
        {u"E est une Enumération\r\nA1\r\nA2 = 5\r\nFIN", "ENUMERATION"},
        {u"E est Enumeration\r\nA1\r\nFIN", "ENUMERATION"},
        {u"E is an Enumeration\r\nA1\r\nEND", "ENUMERATION"},
        {u"E est une Combinaison\r\nA1\r\nA2\r\nFIN", "COMBINATION"},
        {u"E are a Combination\r\nA1\r\nEND", "COMBINATION"},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszKeyword);
        std::vector<BYTE> unit;
        // Zero is the result of a refused compilation. The row tables would accept it with any
        // message, and this test goes on to ask for a particular one.
        EXPECT_EQ(Run(c.pszSource, 0, &unit), 0);
        // Looks for the sentence anywhere in the text, so what stands around it, such as a number
        // or a position, may change. Naming the keyword in the search tells this refusal from a
        // declaration that merely failed as a statement cut short. The accented letter is compared
        // byte by byte, so ErrorText has to use the same encoding as this literal.
        EXPECT_NE(ErrorText().find(std::string("Le mot-clé ") + c.pszKeyword + " est inattendu"), std::string::npos) << ErrorText();
    }
}
