/*
 * The Zezad parser: a table-driven LALR(1) driver over the tables bison prints from Grammar.y
 * (GrammarTables.m4), running each rule's tree action as it reduces.
 *
 * The driver is ours rather than bison's so that its stacks live on the heap (a deeply nested
 * text must not exhaust the machine's thread stack), its recovery acts on every `error` entry of
 * the tables (reductions included, not only shifts) and the rules that read the scanner's
 * current token text are reduced before the next token is scanned.
 */
#ifndef KP_COMPILER_PARSER_H
#define KP_COMPILER_PARSER_H

#include <cstddef>

class CXParserContext;

enum : int {
    PARSE_ACCEPTED = 0,
    PARSE_ABANDONED = 1,
    PARSE_STACK_OVERFLOW = 2,
    PARSE_STACK_INITIAL = 200,
    PARSE_STACK_LIMIT = 100000,
};

/* The most nodes of one expression that a parse vouches for (Parser.cpp): a parse by the
 * context's own scanner that never made more between two statement-level reductions leaves
 * CXParserContext::m_bMayHoldTallExpression clear, and the compile may then skip its walk of
 * each expression for the nesting limit.  Half that limit, so that the few nodes a statement's
 * own rule puts above an expression stay well under it too. */
enum : unsigned { SHALLOW_EXPRESSION_NODES = 2000 };

/* The most operands of one flat run of binary operators (`+ - * /`, modulo, power, the
 * bitwise, shift and logical ones, mixed or not, no brackets between them; a comparison ends a
 * run).  A longer run stops the parse (PARSE_STACK_OVERFLOW) with the error text below, reported
 * as message 5, before the rest of it takes memory: about a kilobyte of tree an operand. */
enum : unsigned { OPERATOR_CHAIN_LIMIT = 10000 };
constexpr const char *PARSE_ERROR_OPERATOR_CHAIN = "operator chain too long";
/* The error text of a parse whose tree reached its limit (CXTreeStore::TREE_BYTE_LIMIT), also
 * reported as message 5. */
constexpr const char *PARSE_ERROR_TREE_LIMIT = "syntax tree too large";

/* Observes the reductions of one parse (tests: which rules ran, recovery included). */
typedef void (*PFN_REDUCTION_TRACE)(void *pData, int nRule);

/* Parses the context's source to its end: 0 accepted, 1 abandoned after a syntax error, 2 when
 * the stacks would exceed PARSE_STACK_LIMIT entries or the heap refuses their growth, or when a
 * run of operators exceeds OPERATOR_CHAIN_LIMIT operands.  The tree
 * is in the context's root; syntax errors go to ParserErrorCallback. */
int ParseZezad(CXParserContext *pContext, PFN_REDUCTION_TRACE pfnTrace = nullptr, void *pTraceData = nullptr);

/* The value of a Chinese numeral (UTF-8): units combine as written (三千万 30000000, 十万 100000,
 * 一万二千三百四十五 12345); characters that are neither digits nor units are skipped. */
unsigned long long ChineseNumberValue(const char *pszText, size_t n);

#endif /* KP_COMPILER_PARSER_H */
