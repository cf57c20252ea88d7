/*
 * The Zezad grammar: every rule of the language with its tree-building action, for bison 3.8.
 *
 * Bison builds only the LALR(1) tables from this file; the parse itself is our own driver
 * (Parser.cpp), which reads the tables and runs the actions.  The rules stand in their numbering
 * order, mid-rule actions inline, so bison's rule numbers are the numbers the rest of the
 * compiler and its tests speak of (rule 2 is the dynamic unit, 338 the annotated type...);
 * moving a rule renumbers everything after it.  The %token lines are not here: the build writes
 * them from TokenCodes.def in front of this file (GrammarTokens.cmake), so the scanner, the
 * token enumeration and the grammar share one list.
 *
 * There are no precedence declarations.  The 62 shift/reduce conflicts are all meant to be
 * resolved by shifting (a '<' after a type starts an annotation, '-x ^ y' negates the power,
 * 'a + [b]' concatenates...); %expect pins their number, and bison also refuses any
 * reduce/reduce conflict with it.  GrammarTest checks the conflicts one by one against bison's
 * report.
 *
 * Action vocabulary (defined where the driver expands the actions): N(K) a token node of kind
 * K, NL(K, a, b) the same over two children, Node(a, ...) an interior node, Empty() an empty
 * node, At(n, @k) gives n's leaf the position of symbol k, C(v) a constant node over the current
 * token record, T($k, f) a token node of the current token's text through text flags f; P is
 * the parser context, whose lexer flags the actions switch.  A value left unset is null.
 */

%expect 62
%start unit

%%

unit:
    UNIT_DYNAMIC EOL { ResetLinePosition(); } processing_unit  /* 2 */
        { $$ = $1; }
  | UNIT_EDITOR EOL { ResetLinePosition(); } processing_unit  /* 4 */
        { $$ = $1; }
  | UNIT_WATCH EOL { ResetLinePosition(); } watch_unit  /* 6 */
        { $$ = $1; }
  | UNIT_VALUE EOL { ResetLinePosition(); } target  /* 8 */
        { $$ = $1; SetRoot($4); }
  | UNIT_EXTERNAL_LANGUAGE EOL { ResetLinePosition(); } external_unit  /* 10 */
        { $$ = $1; }
  | UNIT_CONDITION_LINE EOL { ResetLinePosition(); } if_statement opt_comment  /* 12 */
        { $$ = $1; }
  | UNIT_DECLARATION EOL { ResetLinePosition(); } name_list declaration_unit_type_part  /* 14 */
        { $$ = $1; }
  | UNIT_LINE EOL { ResetLinePosition(); } line_statement opt_comment  /* 16 */
        { $$ = $1; SetRoot(Node($4, $5)); }
    ;
declaration_unit_type_part:
    IS opt_article declaration_unit_type  /* 17 */
        { $$ = $1; SetRoot($3); }
  | AS_CJK opt_article declaration_unit_type_cjk  /* 18 */
        { $$ = $1; SetRoot($3); }
  | IS_CJK opt_article declaration_unit_type_cjk  /* 19 */
        { $$ = $1; SetRoot($3); }
    ;
processing_unit:
    opt_opening_line_ends opt_unit_header constructor_calls unit_statements  /* 20 */
        { $$ = $1; SetRoot(Node($2, $3, $4, $1)); }
    ;
watch_unit:
    expression  /* 21 */
        { $$ = $1; SetRoot($1); }
    ;
external_unit:
    external_statement  /* 22 */
        { $$ = $1; SetRoot(Node($1, Empty())); }
    ;
external_statement:
    target EQUAL value  /* 23 */
        { $$ = Node(At(N(ASSIGN), @2), $1, $3); }
  | target INCREMENT  /* 24 */
        { $$ = Node(At(N(INCREMENT), @2), $1); }
  | target DECREMENT  /* 25 */
        { $$ = Node(At(N(DECREMENT), @2), $1); }
  | target PLUS_ASSIGN expression  /* 26 */
        { $$ = Node(At(N(PLUS_ASSIGN), @2), $1, $3); }
  | target MINUS_ASSIGN expression  /* 27 */
        { $$ = Node(At(N(MINUS_ASSIGN), @2), $1, $3); }
  | target  /* 28 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1); }
    ;
line_end:
    opt_comment EOL { NextStatementLine(); } more_line_ends  /* 30 */
        { $$ = Node($1, $4); }
    ;
opening_line_end:
    opt_opening_comment EOL { NextStatementLine(); } opt_opening_line_ends  /* 32 */
        { $$ = Node($1, $4); }
    ;
more_line_ends:
    %empty  /* 33 */
        { $$ = nullptr; }
  | line_end  /* 34 */
        { $$ = $1; }
    ;
opt_line_break:
    %empty  /* 35 */
        {}
  | opt_comment EOL  /* 36 */
        { $$ = $1; }
    ;
opt_opening_line_ends:
    %empty  /* 37 */
        { $$ = nullptr; }
  | opening_line_end  /* 38 */
        { $$ = $1; }
    ;
opt_comment:
    %empty  /* 39 */
        { $$ = nullptr; }
  | COMMENT  /* 40 */
        { $$ = $1; }
    ;
opt_opening_comment:
    %empty  /* 41 */
        { $$ = nullptr; }
  | COMMENT  /* 42 */
        { $$ = $1; }
    ;
separator:
    SEMICOLON more_line_ends  /* 43 */
        { $$ = $2; }
  | line_end  /* 44 */
        { $$ = $1; }
    ;
opt_unit_header:
    %empty  /* 45 */
        { $$ = Empty(); }
  | procedure_header { P->m_bColonNamesAllowed = 1; } line_end  /* 47 */
        { $$ = $1; }
    ;
procedure_header:
    procedure_keyword procedure_modifiers procedure_name opt_parameters procedure_result  /* 48 */
        { $$ = Node($2, $3, $4, $5); }
    ;
procedure_result:
    %empty  /* 49 */
        { $$ = nullptr; }
  | annotation  /* 50 */
        { $$ = Node($1, nullptr, nullptr); }
  | COLON { P->m_bTypeContext = 1; } parameter_type opt_annotation  /* 52 */
        { $$ = Node(nullptr, $3, $4); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | annotation COLON { P->m_bTypeContext = 1; } parameter_type opt_annotation  /* 54 */
        { $$ = Node($1, $4, $5); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
    ;
procedure_type_result:
    %empty  /* 55 */
        { $$ = nullptr; }
  | COLON { P->m_bTypeContext = 1; } parameter_type  /* 57 */
        { $$ = Node(nullptr, $3, nullptr); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
    ;
procedure_type_result_cjk:
    %empty  /* 58 */
        { $$ = nullptr; }
  | COLON { P->m_bTypeContext = 1; } parameter_type_cjk  /* 60 */
        { $$ = Node(nullptr, $3, nullptr); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
    ;
opt_parameters:
    %empty  /* 61 */
        { $$ = Empty(); }
  | LPAREN {} opt_parameter_list RPAREN  /* 63 */
        { $$ = $3; P->m_bColonNamesAllowed = 0; }
    ;
procedure_keyword:
    PROCEDURE  /* 64 */
        { $$ = $1; }
  | FUNCTION  /* 65 */
        { $$ = $1; }
    ;
procedure_modifiers:
    %empty  /* 66 */
        { $$ = Empty(); }
  | visibility procedure_modifiers  /* 67 */
        { $$ = Node($1, $2); }
  | VIRTUAL procedure_modifiers  /* 68 */
        { $$ = Node(N(VIRTUAL), $2); }
  | PP_EXPECTED_COMPILATION_ERROR EQUAL integer_constant procedure_modifiers  /* 69 */
        { $$ = Node(At(N(PP_EXPECTED_COMPILATION_ERROR), @1), $4, $3); }
    ;
visibility:
    PUBLIC  /* 70 */
        { $$ = At(N(PUBLIC), @1); }
  | PROTECTED  /* 71 */
        { $$ = At(N(PROTECTED), @1); }
  | PRIVATE  /* 72 */
        { $$ = At(N(PRIVATE), @1); }
  | GLOBAL  /* 73 */
        { $$ = At(N(GLOBAL), @1); }
  | LOCAL  /* 74 */
        { $$ = At(N(LOCAL), @1); }
    ;
section_visibility:
    GLOBAL  /* 75 */
        { $$ = At(N(GLOBAL), @1); }
  | PUBLIC  /* 76 */
        { $$ = At(N(PUBLIC), @1); }
  | LOCAL  /* 77 */
        { $$ = At(N(LOCAL), @1); }
  | PRIVATE  /* 78 */
        { $$ = At(N(PRIVATE), @1); }
    ;
opt_parameter_list:
    %empty  /* 79 */
        { $$ = Empty(); }
  | parameter_list  /* 80 */
        { $$ = $1; }
    ;
parameter_list:
    parameter  /* 81 */
        { $$ = Node($1, Empty()); }
  | parameter COMMA opt_line_break parameter_list  /* 82 */
        { $$ = Node($1, $4); }
    ;
parameter:
    parameter_mode name parameter_default  /* 83 */
        { $$ = Node($2, Empty(), $1, $3); }
  | parameter_mode name IS { P->m_bTypeContext = 1; } opt_article parameter_type parameter_default  /* 85 */
        { $$ = Node($2, $6, $1, $7); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | parameter_mode name IS_CJK { P->m_bTypeContext = 1; } opt_article parameter_type_cjk parameter_default  /* 87 */
        { $$ = Node($2, $6, $1, $7); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | LET parameter_mode name parameter_default  /* 88 */
        { $$ = Node($3, Empty(), $2, $4); }
  | LET parameter_mode name IS { P->m_bTypeContext = 1; } opt_article parameter_type parameter_default  /* 90 */
        { $$ = Node($3, $7, $2, $8); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | LET parameter_mode name AS_CJK { P->m_bTypeContext = 1; } opt_article parameter_type_cjk parameter_default  /* 92 */
        { $$ = Node($3, $7, $2, $8); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | STAR  /* 93 */
        { $$ = Node(nullptr, nullptr, Node(At(N(STAR), @1), N(STAR)), nullptr); }
    ;
parameter_default:
    %empty  /* 94 */
        { $$ = Node(Empty(), nullptr); }
  | LESS attribute_list GREATER  /* 95 */
        { $$ = Node(Empty(), $2); }
  | EQUAL expression  /* 96 */
        { $$ = Node($2, nullptr); }
  | LESS attribute_list GREATER EQUAL expression  /* 97 */
        { $$ = Node($5, $2); }
  | LESS attribute_list GREATER_EQUAL expression  /* 98 */
        { $$ = Node($4, $2); }
    ;
parameter_type:
    type_expression  /* 99 */
        { $$ = $1; }
  | parameter_array_type  /* 100 */
        { $$ = $1; }
    ;
parameter_type_cjk:
    type_expression_cjk  /* 101 */
        { $$ = $1; }
    ;
parameter_mode:
    %empty  /* 102 */
        { $$ = Node(N(SCOPE_DEFAULT), N(VALUE_VARIABLE)); }
  | CONSTANT  /* 103 */
        { $$ = Node(N(SCOPE_DEFAULT), N(VALUE_CONSTANT)); }
  | LOCAL  /* 104 */
        { $$ = Node(N(SCOPE_LOCAL), N(VALUE_VARIABLE)); }
    ;
constructor_calls:
    %empty  /* 105 */
        { $$ = Empty(); }
  | constructor_call separator constructor_calls  /* 106 */
        { $$ = Node($1, $3); }
    ;
constructor_call:
    CONSTRUCTOR constructor_target LPAREN opt_arguments RPAREN  /* 107 */
        { $$ = Node($2, $4); }
    ;
constructor_target:
    COLON_NAME  /* 108 */
        { $$ = $1; }
  | name  /* 109 */
        { $$ = $1; }
    ;
initial_value_operator:
    LESS_EQUAL  /* 110 */
        { $$ = $1; }
  | LESS_EQUAL_ALT  /* 111 */
        { $$ = $1; }
    ;
variable_tail:
    typed_variable_tail  /* 112 */
        { $$ = $1; }
  | variable_type LEFT_ARROW value opt_comma_annotation  /* 113 */
        { $$ = Node($1, Empty(), Node(At(N(LEFT_ARROW), @2), $3), Node($4, nullptr)); }
  | variable_type LESS attribute_list GREATER LEFT_ARROW value  /* 114 */
        { $$ = Node($1, Empty(), Node(At(N(LEFT_ARROW), @5), $6), Node($3, nullptr)); }
  | variable_type initial_value_operator value opt_comma_annotation  /* 115 */
        { $$ = Node($1, $3, nullptr, Node($4, nullptr)); }
  | variable_type LESS attribute_list GREATER initial_value_operator value  /* 116 */
        { $$ = Node($1, $6, nullptr, Node($3, nullptr)); }
    ;
line_variable_tail:
    variable_tail  /* 117 */
        { $$ = $1; }
  | type_kind_only  /* 118 */
        { $$ = Node($1, Empty(), nullptr, Node(nullptr, nullptr)); }
    ;
local_variable_tail:
    variable_tail  /* 119 */
        { $$ = $1; }
  | type_definition  /* 120 */
        { $$ = Node($1, Empty(), nullptr, Node(nullptr, nullptr)); }
    ;
local_variable_tail_cjk:
    typed_variable_tail_cjk  /* 121 */
        { $$ = $1; }
  | variable_type_cjk LEFT_ARROW { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 123 */
        { $$ = Node($1, Empty(), Node(At(N(LEFT_ARROW), @2), $4), Node($5, nullptr)); }
  | variable_type_cjk LESS attribute_list GREATER LEFT_ARROW { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 125 */
        { $$ = Node($1, Empty(), Node(At(N(LEFT_ARROW), @5), $7), Node($3, nullptr)); }
  | variable_type_cjk initial_value_operator { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 127 */
        { $$ = Node($1, $4, nullptr, Node($5, nullptr)); }
  | variable_type_cjk LESS attribute_list GREATER initial_value_operator { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 129 */
        { $$ = Node($1, $7, nullptr, Node($3, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LEFT_ARROW { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 131 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), Empty(), Node(At(N(LEFT_ARROW), @5), $7), Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path LEFT_ARROW { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 133 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), Empty(), Node(At(N(LEFT_ARROW), @7), $9), Node($10, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path LEFT_ARROW { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 135 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), Empty(), Node(At(N(LEFT_ARROW), @10), $12), Node($13, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER LEFT_ARROW { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 137 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), Empty(), Node(At(N(LEFT_ARROW), @8), $10), Node($6, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path LESS attribute_list GREATER LEFT_ARROW { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 139 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), Empty(), Node(At(N(LEFT_ARROW), @10), $12), Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path LESS attribute_list GREATER LEFT_ARROW { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 141 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), Empty(), Node(At(N(LEFT_ARROW), @13), $15), Node($11, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path initial_value_operator { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 143 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $7, nullptr, Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path initial_value_operator { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 145 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), $9, nullptr, Node($10, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path initial_value_operator { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 147 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), $12, nullptr, Node($13, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER initial_value_operator { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 149 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $10, nullptr, Node($6, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path LESS attribute_list GREATER initial_value_operator { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 151 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), $12, nullptr, Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path LESS attribute_list GREATER initial_value_operator { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 153 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), $15, nullptr, Node($11, nullptr)); }
  | type_definition  /* 154 */
        { $$ = Node($1, Empty(), nullptr, Node(nullptr, nullptr)); }
    ;
typed_variable_tail:
    variable_type opt_comma_annotation  /* 155 */
        { $$ = Node($1, Empty(), nullptr, Node($2, nullptr)); }
  | variable_type LESS attribute_list GREATER  /* 156 */
        { $$ = Node($1, Empty(), nullptr, Node($3, nullptr)); }
  | variable_type EQUAL value opt_comma_annotation  /* 157 */
        { $$ = Node($1, $3, nullptr, Node($4, nullptr)); }
  | variable_type LESS attribute_list GREATER EQUAL value  /* 158 */
        { $$ = Node($1, $6, nullptr, Node($3, nullptr)); }
  | variable_type LESS attribute_list GREATER_EQUAL value  /* 159 */
        { $$ = Node($1, $5, nullptr, Node($3, nullptr)); }
    ;
typed_variable_tail_cjk:
    variable_type_cjk { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } opt_comma_annotation  /* 161 */
        { $$ = Node($1, Empty(), nullptr, Node($3, nullptr)); }
  | variable_type_cjk LESS attribute_list GREATER { P->m_bTypeContext = 0; P->m_dwWordContext = 1; }  /* 163 */
        { $$ = Node($1, Empty(), nullptr, Node($3, nullptr)); }
  | variable_type_cjk EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 165 */
        { $$ = Node($1, $4, nullptr, Node($5, nullptr)); }
  | variable_type_cjk LESS attribute_list GREATER EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 167 */
        { $$ = Node($1, $7, nullptr, Node($3, nullptr)); }
  | variable_type_cjk LESS attribute_list GREATER_EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 169 */
        { $$ = Node($1, $6, nullptr, Node($3, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } opt_comma_annotation  /* 171 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), Empty(), nullptr, Node($6, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } opt_comma_annotation  /* 173 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), Empty(), nullptr, Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } opt_comma_annotation  /* 175 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), Empty(), nullptr, Node($11, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER { P->m_bTypeContext = 0; P->m_dwWordContext = 1; }  /* 177 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), Empty(), nullptr, Node($6, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path LESS attribute_list GREATER { P->m_bTypeContext = 0; P->m_dwWordContext = 1; }  /* 179 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), Empty(), nullptr, Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path LESS attribute_list GREATER { P->m_bTypeContext = 0; P->m_dwWordContext = 1; }  /* 181 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), Empty(), nullptr, Node($11, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 183 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $7, nullptr, Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 185 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), $9, nullptr, Node($10, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value opt_comma_annotation  /* 187 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), $12, nullptr, Node($13, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 189 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $10, nullptr, Node($6, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path LESS attribute_list GREATER EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 191 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), $12, nullptr, Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path LESS attribute_list GREATER EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 193 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), $15, nullptr, Node($11, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER_EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 195 */
        { $$ = Node(At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $9, nullptr, Node($6, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path OF_CJK type_name_path LESS attribute_list GREATER_EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 197 */
        { $$ = Node(At(Node(At(N(OF_CJK), @5), Node(At(N(PATH_ELEMENT), @6), $6, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), nullptr), @1), $11, nullptr, Node($8, nullptr)); }
  | variable_type_cjk opt_angle_annotation OF_CJK type_name_path LESS attribute_list GREATER OF_CJK type_name_path LESS attribute_list GREATER_EQUAL { P->m_bTypeContext = 0; P->m_dwWordContext = 1; } value  /* 199 */
        { $$ = Node(At(Node(At(N(OF_CJK), @8), Node(At(N(PATH_ELEMENT), @9), $9, nullptr), At(Node(At(N(OF_CJK), @3), Node(At(N(PATH_ELEMENT), @4), $4, nullptr), $1, $2), @1), $6), @1), $14, nullptr, Node($11, nullptr)); }
    ;
type_definition:
    CLASS { PushBlock(@1, 14); } opt_comma_annotation separator member_list END  /* 201 */
        { $$ = Node(At(N(CLASS), @1), $5, At(N(END), @6), Node($3, $4)); PopBlock(); }
  | STRUCTURE { PushBlock(@1, 13); } opt_comma_annotation separator member_list END  /* 203 */
        { $$ = Node(At(N(STRUCTURE), @1), $5, At(N(END), @6), Node($3, $4)); PopBlock(); }
  | ENUMERATION { PushBlock(@1, 18); } opt_comma_annotation separator enumeration_body END  /* 205 */
        { $$ = Node(At(N(ENUMERATION), @1), $5, At(N(END), @6), Node($3, $4)); PopBlock(); }
  | COMBINATION { PushBlock(@1, 19); } opt_comma_annotation separator combination_items END  /* 207 */
        { $$ = Node(At(N(COMBINATION), @1), $5, At(N(END), @6), Node($3, $4)); PopBlock(); }
  | COMPOSED { PushBlock(@1, 15); } opt_comma_annotation separator member_list END  /* 209 */
        { $$ = Node(At(N(COMPOSED), @1), $5, At(N(END), @6), Node($3, $4)); PopBlock(); }
  | COMPOSED OF { PushBlock(@1, 15); } opt_comma_annotation separator member_list END  /* 211 */
        { $$ = Node(At(N(COMPOSED), @1), $6, At(N(END), @7), Node($4, $5)); PopBlock(); }
  | COMPOSED WITH { PushBlock(@1, 15); } opt_comma_annotation separator member_list END  /* 213 */
        { $$ = Node(At(N(COMPOSED), @1), $6, At(N(END), @7), Node($4, $5)); PopBlock(); }
    ;
type_kind_only:
    CLASS { PushBlock(@1, 14); } opt_comma_annotation  /* 215 */
        { $$ = Node(At(N(CLASS), @1), $3); PopBlock(); }
  | STRUCTURE { PushBlock(@1, 13); } opt_comma_annotation  /* 217 */
        { $$ = Node(At(N(STRUCTURE), @1), $3); PopBlock(); }
  | COMPOSED { PushBlock(@1, 15); } opt_comma_annotation  /* 219 */
        { $$ = Node(At(N(COMPOSED), @1), $3); PopBlock(); }
  | COMPOSED OF { PushBlock(@1, 15); } opt_comma_annotation  /* 221 */
        { $$ = Node(At(N(COMPOSED), @1), $4); PopBlock(); }
  | COMPOSED WITH { PushBlock(@1, 15); } opt_comma_annotation  /* 223 */
        { $$ = Node(At(N(COMPOSED), @1), $4); PopBlock(); }
    ;
enumeration_body:
    LESS identifier GREATER  /* 224 */
        { $$ = Node(N(LBRACKET), $2); }
  | enumeration_items  /* 225 */
        { $$ = $1; }
    ;
enumeration_items:
    %empty  /* 226 */
        { $$ = nullptr; }
  | enumeration_item separator enumeration_items  /* 227 */
        { $$ = Node($1, $3, $2); }
    ;
enumeration_item:
    identifier opt_annotation  /* 228 */
        { $$ = Node(N(IDENTIFIER), $1, nullptr, Node($2, nullptr)); }
  | identifier opt_angle_annotation EQUAL expression opt_comma_annotation  /* 229 */
        { $$ = Node(N(IDENTIFIER), $1, $4, Node($2, $5)); }
  | identifier LESS attribute_list GREATER_EQUAL expression opt_comma_annotation  /* 230 */
        { $$ = Node(N(IDENTIFIER), $1, $5, Node($3, $6)); }
  | LBRACKET identifier RBRACKET  /* 231 */
        { $$ = Node(N(LBRACKET), $2); }
    ;
combination_items:
    %empty  /* 232 */
        { $$ = nullptr; }
  | combination_item separator combination_items  /* 233 */
        { $$ = Node($1, $3, $2); }
    ;
combination_item:
    identifier opt_annotation  /* 234 */
        { $$ = Node(At(N(IDENTIFIER), @1), $1, nullptr, Node($2, nullptr)); }
  | identifier opt_angle_annotation EQUAL expression opt_comma_annotation  /* 235 */
        { $$ = Node(At(N(IDENTIFIER), @1), $1, $4, Node($2, $5)); }
  | identifier LESS attribute_list GREATER_EQUAL expression opt_comma_annotation  /* 236 */
        { $$ = Node(At(N(IDENTIFIER), @1), $1, $5, Node($3, $6)); }
  | LBRACKET identifier RBRACKET  /* 237 */
        { $$ = Node(At(N(LBRACKET), @1), $2); }
  | identifier MINUS identifier  /* 238 */
        { $$ = Node(At(N(MINUS), @2), $1, $3); }
    ;
declaration_unit_type_cjk:
    variable_type  /* 239 */
        { $$ = Node($1, nullptr); }
  | variable_type LEFT_ARROW value  /* 240 */
        { $$ = Node($1, nullptr); }
  | variable_type EQUAL value  /* 241 */
        { $$ = Node($1, nullptr); }
  | CLASS  /* 242 */
        { $$ = Node(At(Node(At(N(CLASS), @1), nullptr), @1), nullptr); }
  | STRUCTURE  /* 243 */
        { $$ = Node(At(Node(At(N(STRUCTURE), @1), nullptr), @1), nullptr); }
  | COMPOSED OF  /* 244 */
        { $$ = Node(At(Node(At(N(COMPOSED), @1), nullptr), @1), nullptr); }
  | COMPOSED WITH  /* 245 */
        { $$ = Node(At(Node(At(N(COMPOSED), @1), nullptr), @1), nullptr); }
    ;
declaration_unit_type:
    variable_type  /* 246 */
        { $$ = Node($1, nullptr); }
  | variable_type LEFT_ARROW value  /* 247 */
        { $$ = Node($1, nullptr); }
  | variable_type EQUAL value  /* 248 */
        { $$ = Node($1, nullptr); }
  | CLASS  /* 249 */
        { $$ = Node(At(Node(At(N(CLASS), @1), nullptr), @1), nullptr); }
  | STRUCTURE  /* 250 */
        { $$ = Node(At(Node(At(N(STRUCTURE), @1), nullptr), @1), nullptr); }
  | COMPOSED OF  /* 251 */
        { $$ = Node(At(Node(At(N(COMPOSED), @1), nullptr), @1), nullptr); }
  | COMPOSED WITH  /* 252 */
        { $$ = Node(At(Node(At(N(COMPOSED), @1), nullptr), @1), nullptr); }
    ;
member_list:
    %empty  /* 253 */
        { $$ = Empty(); }
  | member separator member_list  /* 254 */
        { $$ = Node($1, $3, $2); }
    ;
member:
    member_visibilities  /* 255 */
        { $$ = Node(At(N(QUALIFIER), @1), $1); }
  | INHERITS opt_of name  /* 256 */
        { $$ = Node(At(N(INHERITS), @1), $3); }
  | opt_article OBJECT name  /* 257 */
        { $$ = Node(At(N(INHERITS), @1), $3); }
  | name_list IS { P->m_bTypeContext = 1; } opt_article typed_variable_tail  /* 259 */
        { $$ = Node(N(VARIABLE), $1, $5); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | name_list IS_CJK { P->m_bTypeContext = 1; } opt_article typed_variable_tail_cjk  /* 261 */
        { $$ = Node(N(VARIABLE), $1, $5); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | LET name_list IS { P->m_bTypeContext = 1; } opt_article typed_variable_tail  /* 263 */
        { $$ = Node(N(VARIABLE), $2, $6); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | LET name_list AS_CJK { P->m_bTypeContext = 1; } opt_article typed_variable_tail_cjk  /* 265 */
        { $$ = Node(N(VARIABLE), $2, $6); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | CONSTANT { PushBlock(@1, 12); } constant_block  /* 267 */
        { $$ = Node(At(N(CONSTANT), @1), $3); PopBlock(); }
  | angle_annotation  /* 268 */
        { $$ = Node(At(N(LESS), @1), $1); }
    ;
opt_of:
    %empty  /* 269 */
        {}
  | OF  /* 270 */
        { $$ = $1; }
    ;
member_visibilities:
    member_visibility member_visibilities  /* 271 */
        { $$ = Node($1, $2); }
  | member_visibility  /* 272 */
        { $$ = Node($1, Empty()); }
    ;
member_visibility:
    visibility  /* 273 */
        { $$ = Node($1, Empty()); }
  | visibility CONSTANT  /* 274 */
        { $$ = Node($1, At(N(CONSTANT), @2)); }
  | PUBLIC_CONSTANT_CJK  /* 275 */
        { $$ = Node(At(N(PUBLIC), @1), At(N(CONSTANT), @1)); }
  | PROTECTED_CONSTANT_CJK  /* 276 */
        { $$ = Node(At(N(PROTECTED), @1), At(N(CONSTANT), @1)); }
    ;
name_list:
    name COMMA name_list  /* 277 */
        { $$ = Node(N(IDENTIFIER), $1, $3); }
  | name  /* 278 */
        { $$ = Node(N(IDENTIFIER), $1, Empty()); }
    ;
variable_type:
    type_expression  /* 279 */
        { $$ = $1; }
  | array_type  /* 280 */
        { $$ = $1; }
    ;
variable_type_cjk:
    type_expression_cjk  /* 281 */
        { $$ = $1; }
    ;
byte_word:
    BYTE  /* 282 */
        { $$ = $1; }
  | BYTE_ALT  /* 283 */
        { $$ = $1; }
    ;
special_type:
    DYNAMIC type_name_path  /* 284 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $2, Node(At(N(DYNAMIC), @1), nullptr)); }
  | DYNAMIC AUTOMATION OBJECT  /* 285 */
        { $$ = Node(At(N(AUTOMATION), @1), nullptr, Node(At(N(DYNAMIC), @1), nullptr)); }
  | DYNAMIC OBJECT  /* 286 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), nullptr, Node(At(N(DYNAMIC), @1), nullptr)); }
  | DYNAMIC OBJECT type_name_path  /* 287 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $3, Node(At(N(DYNAMIC), @1), nullptr)); }
  | simple_type  /* 288 */
        { $$ = $1; }
  | machine_type  /* 289 */
        { $$ = $1; }
  | AUTOMATION bitwise_expression  /* 290 */
        { $$ = Node(At(N(AUTOMATION), @1), $2, nullptr); }
  | AUTOMATION DYNAMIC  /* 291 */
        { $$ = Node(At(N(AUTOMATION), @1), nullptr, Node(At(N(DYNAMIC), @2), nullptr)); }
  | DYNAMIC AUTOMATION  /* 292 */
        { $$ = Node(At(N(AUTOMATION), @1), nullptr, Node(At(N(DYNAMIC), @1), nullptr)); }
  | DYNAMIC OBJECT AUTOMATION  /* 293 */
        { $$ = Node(At(N(AUTOMATION), @1), nullptr, Node(At(N(DYNAMIC), @1), nullptr)); }
  | SYSTEM opt_path_operations  /* 294 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), WordPath("system", $2), nullptr); }
  | SYSTEM path_operations DYNAMIC  /* 295 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), WordPath("system", $2), Node(At(N(DYNAMIC), @3), nullptr)); }
  | SYSTEM DYNAMIC  /* 296 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), WordPath("system", nullptr), Node(At(N(DYNAMIC), @2), nullptr)); }
  | DYNAMIC SYSTEM  /* 297 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), WordPath("system", nullptr), Node(At(N(DYNAMIC), @1), nullptr)); }
  | DYNAMIC OBJECT SYSTEM  /* 298 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), WordPath("system", nullptr), Node(At(N(DYNAMIC), @1), nullptr)); }
    ;
type_expression:
    special_type  /* 299 */
        { $$ = $1; }
  | sized_type_cjk  /* 300 */
        { $$ = $1; }
  | type_name_path  /* 301 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, nullptr); }
  | type_name_path size_clause  /* 302 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, Node(N(ON), $2)); }
  | type_name_path name  /* 303 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, Node(N(IDENTIFIER), $2)); }
  | type_name_path angle_annotation  /* 304 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, Node(N(PATH_ELEMENT), $2)); }
  | type_name_path opt_angle_annotation OF type_expression  /* 305 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, Node(N(OF), $4, $2)); }
  | OBJECT AUTOMATION bitwise_expression  /* 306 */
        { $$ = Node(At(N(AUTOMATION), @1), $3); }
  | OBJECT AUTOMATION DYNAMIC  /* 307 */
        { $$ = Node(At(N(AUTOMATION), @1), nullptr, Node(At(N(DYNAMIC), @3), nullptr)); }
  | OBJECT DYNAMIC AUTOMATION  /* 308 */
        { $$ = Node(At(N(AUTOMATION), @1), nullptr, Node(At(N(DYNAMIC), @2), nullptr)); }
  | OBJECT type_name_path  /* 309 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $2, nullptr); }
  | type_name_path DYNAMIC  /* 310 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, Node(At(N(DYNAMIC), @2), nullptr)); }
  | OBJECT type_name_path DYNAMIC  /* 311 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $2, Node(At(N(DYNAMIC), @3), nullptr)); }
  | OBJECT DYNAMIC type_name_path  /* 312 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $3, Node(At(N(DYNAMIC), @2), nullptr)); }
  | OBJECT DYNAMIC  /* 313 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), nullptr, Node(At(N(DYNAMIC), @2), nullptr)); }
  | DYNAMIC  /* 314 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), nullptr, Node(At(N(DYNAMIC), @1), nullptr)); }
  | OBJECT SYSTEM  /* 315 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), WordPath("system", nullptr), nullptr); }
  | OBJECT SYSTEM DYNAMIC  /* 316 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), WordPath("system", nullptr), Node(At(N(DYNAMIC), @3), nullptr)); }
  | OBJECT DYNAMIC SYSTEM  /* 317 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), WordPath("system", nullptr), Node(At(N(DYNAMIC), @2), nullptr)); }
    ;
type_expression_cjk:
    PROCEDURE_TYPE_CJK opt_variable_word opt_parameters procedure_type_result_cjk  /* 318 */
        { $$ = Node(At(NL(PROCEDURE, $2, At(N(VARIABLE), @1)), @1), $3, $4); P->m_bColonNamesAllowed = 1; }
  | type_qualifier_cjk name opt_variable_word  /* 319 */
        { $$ = Node(At(NL(IDENTIFIER, $3, At(N(VARIABLE), @2)), @1), $2, $1, nullptr); }
  | integer_constant name OF_CJK name opt_variable_word  /* 320 */
        { $$ = Node(At(NL(IDENTIFIER, $5, At(N(VARIABLE), @4)), @1), $4, nullptr, Node(At(N(IDENTIFIER), @1), At(Node(N(OPERAND), At(Node(N(CONSTANT), $1), @1)), @1), $2)); }
  | integer_constant name OF_CJK type_qualifier_cjk name opt_variable_word  /* 321 */
        { $$ = Node(At(NL(IDENTIFIER, $6, At(N(VARIABLE), @5)), @1), $5, $4, Node(At(N(IDENTIFIER), @1), At(Node(N(OPERAND), At(Node(N(CONSTANT), $1), @1)), @1), $2)); }
  | LENGTH_IS_CJK size_expression OF_CJK identifier opt_variable_word  /* 322 */
        { $$ = Node(At(NL(IDENTIFIER, $5, At(N(VARIABLE), @4)), @1), $4, nullptr, Node(At(N(LENGTH_IS_CJK), @1), $2, nullptr)); }
  | LENGTH_IS_CJK size_expression OF_CJK type_qualifier_cjk identifier opt_variable_word  /* 323 */
        { $$ = Node(At(NL(IDENTIFIER, $6, At(N(VARIABLE), @5)), @1), $5, $4, Node(At(N(LENGTH_IS_CJK), @1), $2, nullptr)); }
  | OBJECT_REFERENCE_TYPE_CJK opt_variable_word  /* 324 */
        { $$ = Node(At(NL(PATH_ELEMENT, $2, At(N(VARIABLE), @1)), @1), nullptr, Node(At(N(DYNAMIC), @1), nullptr)); }
  | type_name_path OBJECT_TYPE_CJK opt_variable_word  /* 325 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, nullptr); }
  | type_name_path  /* 326 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, nullptr); }
  | type_name_path REFERENCE_TYPE_CJK opt_variable_word  /* 327 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, Node(At(N(DYNAMIC), @2), nullptr)); }
  | type_name_path OBJECT_REFERENCE_TYPE_CJK opt_variable_word  /* 328 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1, Node(At(N(DYNAMIC), @2), nullptr)); }
  | AUTOMATION OBJECT_TYPE_CJK opt_variable_word bitwise_expression  /* 329 */
        { $$ = Node(At(N(AUTOMATION), @1), $4); }
  | AUTOMATION OBJECT_REFERENCE_TYPE_CJK opt_variable_word  /* 330 */
        { $$ = Node(At(N(AUTOMATION), @1), nullptr); }
    ;
opt_variable_word:
    %empty  /* 331 */
        { $$ = nullptr; }
  | VARIABLE  /* 332 */
        { $$ = At(N(VARIABLE), @1); }
    ;
element_type:
    special_type  /* 333 */
        { $$ = Node(Empty(), $1); }
  | bitwise_expression BYTE  /* 334 */
        { $$ = Node(Empty(), At(Node(At(N(BYTE), @1), Node($1, Empty())), @1)); }
  | bitwise_expression byte_word REAL_KW  /* 335 */
        { $$ = Node(Empty(), At(Node(At(N(REAL_KW), @1), $1), @1)); }
  | bitwise_expression byte_word INT  /* 336 */
        { $$ = Node(Empty(), At(Node(At(N(INTEGER_TYPE), @1), $1), @1)); }
  | bitwise_expression byte_word UNSIGNED INT  /* 337 */
        { $$ = Node(Empty(), At(Node(At(N(INT), @1), $1), @1)); }
  | bitwise_expression  /* 338 */
        { $$ = Node(Empty(), At(Node(At(N(PATH_ELEMENT), @1), $1, nullptr), @1)); }
  | bitwise_expression size_clause  /* 339 */
        { $$ = Node(Empty(), At(Node(At(N(PATH_ELEMENT), @1), $1, Node(N(ON), $2)), @1)); }
  | bitwise_expression angle_annotation  /* 340 */
        { $$ = Node(Empty(), At(Node(At(N(PATH_ELEMENT), @1), $1, Node(N(PATH_ELEMENT), $2)), @1)); }
  | bitwise_expression opt_angle_annotation OF type_expression  /* 341 */
        { $$ = Node(Empty(), At(Node(At(N(PATH_ELEMENT), @1), $1, Node(N(OF), $4, $2)), @1)); }
    ;
array_of_clause:
    OF element_type  /* 342 */
        { $$ = $2; }
  | OF dimension_list_by type_expression  /* 343 */
        { $$ = Node($2, $3); }
  | dimension_list_by type_expression  /* 344 */
        { $$ = Node($1, $2); }
  | LBRACKET bracket_dimensions type_expression  /* 345 */
        { $$ = Node($2, $3); }
  | LBRACKET bracket_dimensions OF type_expression  /* 346 */
        { $$ = Node($2, $4); }
  | OF LBRACKET bracket_dimensions type_expression  /* 347 */
        { $$ = Node($3, $4); }
    ;
sized_array_of_clause:
    OF element_type  /* 348 */
        { $$ = $2; }
  | OF dimension_list type_expression  /* 349 */
        { $$ = Node($2, $3); }
  | dimension_list type_expression  /* 350 */
        { $$ = Node($1, $2); }
  | LBRACKET bracket_dimensions type_expression  /* 351 */
        { $$ = Node($2, $3); }
  | LBRACKET bracket_dimensions OF type_expression  /* 352 */
        { $$ = Node($2, $4); }
  | OF LBRACKET bracket_dimensions type_expression  /* 353 */
        { $$ = Node($3, $4); }
    ;
dimension_list:
    bitwise_expression  /* 354 */
        { $$ = Node($1, Empty()); }
  | bitwise_expression dimension_separator dimension_list  /* 355 */
        { $$ = Node($1, $3); }
    ;
dimension_list_by:
    bitwise_expression  /* 356 */
        { $$ = Node($1, Empty()); }
  | bitwise_expression BY dimension_list_by  /* 357 */
        { $$ = Node($1, $3); }
    ;
bracket_dimensions:
    bitwise_expression RBRACKET  /* 358 */
        { $$ = Node($1, Empty()); }
  | bitwise_expression COMMA bracket_dimensions  /* 359 */
        { $$ = Node($1, $3); }
    ;
dimension_separator:
    BY  /* 360 */
        { $$ = $1; }
  | COMMA  /* 361 */
        { $$ = $1; }
    ;
member_name:
    name  /* 362 */
        { $$ = $1; }
  | string_name  /* 363 */
        { $$ = $1; }
    ;
simple_type:
    BOOLEAN  /* 364 */
        { $$ = Node(At(N(BOOLEAN), @1), Empty()); }
  | CHARACTER  /* 365 */
        { $$ = Node(At(N(CHARACTER), @1), Empty()); }
  | CURRENCY  /* 366 */
        { $$ = Node(At(N(CURRENCY), @1), Empty()); }
  | NUMERIC numeric_precision  /* 367 */
        { $$ = Node(At(N(NUMERIC), @1), $2); }
  | REAL_KW opt_size  /* 368 */
        { $$ = Node(At(N(REAL_KW), @1), $2); }
  | BYTE  /* 369 */
        { $$ = Node(At(N(BYTE), @1), Empty()); }
  | ENTIER opt_size  /* 370 */
        { $$ = Node(At(N(INTEGER_TYPE), @1), $2); }
  | ENTIER SANS SIGNE  /* 371 */
        { $$ = Node(At(N(INT), @1), Empty()); }
  | ENTIER SANS SIGNE size_clause  /* 372 */
        { $$ = Node(At(N(INT), @1), $4); }
  | ENTIER size_clause SANS SIGNE  /* 373 */
        { $$ = Node(At(N(INT), @1), $2); }
  | INT opt_size  /* 374 */
        { $$ = Node(At(N(INTEGER_TYPE), @1), $2); }
  | UNSIGNED INT opt_size  /* 375 */
        { $$ = Node(At(N(INT), @1), $3); }
  | ENTIER SYSTEME  /* 376 */
        { $$ = Node(At(N(SYSTEME), @1), nullptr); }
  | SYSTEM INT  /* 377 */
        { $$ = Node(At(N(SYSTEME), @1), nullptr); }
  | STRING_KW  /* 378 */
        { $$ = Node(At(N(STRING_KW), @1), Empty()); }
  | STRING_KW string_size  /* 379 */
        { $$ = Node(At(N(STRING_KW), @1), $2); }
  | FIXED STRING_KW string_size  /* 380 */
        { $$ = Node(At(N(FIXED), @1), $3); }
  | ASCIIZ STRING_KW string_size  /* 381 */
        { $$ = Node(At(N(ASCIIZ), @1), $3); }
  | PASCAL STRING_KW string_size  /* 382 */
        { $$ = Node(At(N(PASCAL), @1), $3); }
  | STRING_KW FIXED string_size  /* 383 */
        { $$ = Node(At(N(FIXED), @1), $3); }
  | STRING_KW ASCIIZ string_size  /* 384 */
        { $$ = Node(At(N(ASCIIZ), @1), $3); }
  | STRING_KW PASCAL string_size  /* 385 */
        { $$ = Node(At(N(PASCAL), @1), $3); }
  | UNICODE STRING_KW  /* 386 */
        { $$ = Node(At(N(UNICODE), @1), Empty()); }
  | UNICODE STRING_KW string_size  /* 387 */
        { $$ = Node(At(N(UNICODE), @1), $3); }
  | STRING_KW UNICODE  /* 388 */
        { $$ = Node(At(N(UNICODE), @1), Empty()); }
  | STRING_KW UNICODE string_size  /* 389 */
        { $$ = Node(At(N(UNICODE), @1), $3); }
  | ANSI STRING_KW  /* 390 */
        { $$ = Node(At(N(ANSI), @1), Empty()); }
  | ANSI STRING_KW string_size  /* 391 */
        { $$ = Node(At(N(ANSI), @1), $3); }
  | STRING_KW ANSI  /* 392 */
        { $$ = Node(At(N(ANSI), @1), Empty()); }
  | STRING_KW ANSI string_size  /* 393 */
        { $$ = Node(At(N(ANSI), @1), $3); }
  | EXTRA_TYPE_WORD  /* 394 */
        { $$ = Node(At(N(EXTRA_TYPE_WORD), @1), Empty()); }
  | EXTRA_TYPE_WORD string_size  /* 395 */
        { $$ = Node(At(N(EXTRA_TYPE_WORD), @1), $2); }
  | PROCEDURE opt_parameters procedure_type_result  /* 396 */
        { $$ = Node(At(N(PROCEDURE), @1), $2, $3); P->m_bColonNamesAllowed = 1; }
    ;
opt_size:
    %empty  /* 397 */
        { $$ = Empty(); }
  | size_clause  /* 398 */
        { $$ = $1; }
    ;
size_clause:
    ON size_expression  /* 399 */
        { $$ = $2; }
  | ON size_expression BYTE  /* 400 */
        { $$ = $2; }
    ;
sized_type_cjk:
    byte_count_cjk REAL_KW  /* 401 */
        { $$ = Node(At(N(REAL_KW), @1), $1); }
  | byte_count_cjk OF_CJK REAL_KW  /* 402 */
        { $$ = Node(At(N(REAL_KW), @1), $1); }
  | byte_count_cjk INT  /* 403 */
        { $$ = Node(At(N(INTEGER_TYPE), @1), $1); }
  | byte_count_cjk OF_CJK INT  /* 404 */
        { $$ = Node(At(N(INTEGER_TYPE), @1), $1); }
  | byte_count_cjk UNSIGNED INT  /* 405 */
        { $$ = Node(At(N(INT), @1), $1); }
  | byte_count_cjk OF_CJK UNSIGNED INT  /* 406 */
        { $$ = Node(At(N(INT), @1), $1); }
    ;
type_qualifier_cjk:
    UNSIGNED  /* 407 */
        { $$ = At(N(UNSIGNED), @1); }
  | SYSTEME  /* 408 */
        { $$ = At(N(SYSTEME), @1); }
  | UNICODE  /* 409 */
        { $$ = At(N(UNICODE), @1); }
  | ANSI  /* 410 */
        { $$ = At(N(ANSI), @1); }
  | ASCIIZ  /* 411 */
        { $$ = At(N(ASCIIZ), @1); }
  | PASCAL  /* 412 */
        { $$ = At(N(PASCAL), @1); }
  | PAD_WITH_SPACES_CJK  /* 413 */
        { $$ = At(N(PAD_WITH_SPACES_CJK), @1); }
    ;
byte_count_cjk:
    integer_constant byte_word  /* 414 */
        { $$ = Node(N(OPERAND), At(Node(N(CONSTANT), $1), @1)); }
  | integer_constant MINUS BYTE  /* 415 */
        { $$ = Node(N(OPERAND), At(Node(N(CONSTANT), $1), @1)); }
    ;
numeric_precision:
    %empty  /* 416 */
        { $$ = Empty(); }
  | LPAREN STAR RPAREN  /* 417 */
        { $$ = At(Node(Empty(), Empty()), @2); }
  | LPAREN integer_constant RPAREN  /* 418 */
        { $$ = At(Node($2, Empty()), @2); }
  | LPAREN integer_constant COMMA integer_constant RPAREN  /* 419 */
        { $$ = At(Node($2, $4), @2); }
    ;
string_size:
    ON size_expression  /* 420 */
        { $$ = $2; }
  | OF size_expression  /* 421 */
        { $$ = $2; }
  | size_expression  /* 422 */
        { $$ = $1; }
    ;
machine_type:
    INT_55  /* 423 */
        { $$ = Node(At(N(INT_55_TYPE), @1), Empty()); }
  | INT_55 SANS SIGNE  /* 424 */
        { $$ = Node(At(N(UNSIGNED_INT_55_TYPE), @1), Empty()); }
  | INT_55_TYPE  /* 425 */
        { $$ = Node(At(N(INT_55_TYPE), @1), Empty()); }
  | UNSIGNED INT_55_TYPE  /* 426 */
        { $$ = Node(At(N(UNSIGNED_INT_55_TYPE), @1), Empty()); }
  | ENTIER COURT  /* 427 */
        { $$ = Node(At(N(COURT), @2), Empty()); }
  | SHORT INT  /* 428 */
        { $$ = Node(At(N(COURT), @1), Empty()); }
  | ENTIER LONG  /* 429 */
        { $$ = Node(At(N(LONG), @2), Empty()); }
  | ENTIER LONG SANS SIGNE  /* 430 */
        { $$ = Node(At(N(UNSIGNED_LONG_TYPE), @2), Empty()); }
  | LONG INT  /* 431 */
        { $$ = Node(At(N(LONG), @1), Empty()); }
  | UNSIGNED LONG INT  /* 432 */
        { $$ = Node(At(N(UNSIGNED_LONG_TYPE), @1), Empty()); }
  | LONG UNSIGNED INT  /* 433 */
        { $$ = Node(At(N(UNSIGNED_LONG_TYPE), @1), Empty()); }
  | REAL_55  /* 434 */
        { $$ = Node(At(N(REAL_55), @1), Empty()); }
  | REAL_KW DOUBLE  /* 435 */
        { $$ = Node(At(N(DOUBLE), @2), Empty()); }
  | DOUBLE REAL_KW  /* 436 */
        { $$ = Node(At(N(DOUBLE), @1), Empty()); }
    ;
parameter_array_type:
    ARRAY opt_angle_annotation array_of_clause  /* 437 */
        { $$ = Node(At(N(ARRAY), @1), $3, $2, nullptr); }
  | ARRAY DYNAMIC  /* 438 */
        { $$ = Node(At(N(DYNAMIC_ARRAY_TYPE), @1), Empty(), nullptr, At(N(DYNAMIC), @2)); }
  | DYNAMIC ARRAY  /* 439 */
        { $$ = Node(At(N(DYNAMIC_ARRAY_TYPE), @1), Empty(), nullptr, At(N(DYNAMIC), @1)); }
  | ASSOCIATIVE ARRAY associative_element_clause  /* 440 */
        { $$ = Node(At(N(ASSOCIATIF), @1), $3, nullptr, nullptr); }
  | ARRAY ASSOCIATIF associative_element_clause  /* 441 */
        { $$ = Node(At(N(ASSOCIATIF), @1), $3, nullptr, nullptr); }
    ;
array_type:
    ARRAY opt_angle_annotation sized_array_of_clause  /* 442 */
        { $$ = Node(At(N(ARRAY), @1), $3, $2, nullptr); }
  | ARRAY DYNAMIC  /* 443 */
        { $$ = Node(At(N(DYNAMIC_ARRAY_TYPE), @1), Empty(), nullptr, At(N(DYNAMIC), @2)); }
  | DYNAMIC ARRAY  /* 444 */
        { $$ = Node(At(N(DYNAMIC_ARRAY_TYPE), @1), Empty(), nullptr, At(N(DYNAMIC), @1)); }
  | ARRAY DYNAMIC opt_angle_annotation sized_array_of_clause  /* 445 */
        { $$ = Node(At(N(DYNAMIC_ARRAY_TYPE), @1), $4, $3, At(N(DYNAMIC), @2)); }
  | DYNAMIC ARRAY opt_angle_annotation sized_array_of_clause  /* 446 */
        { $$ = Node(At(N(DYNAMIC_ARRAY_TYPE), @1), $4, $3, At(N(DYNAMIC), @1)); }
  | ARRAY STATIC opt_angle_annotation sized_array_of_clause  /* 447 */
        { $$ = Node(At(N(FIXED_ARRAY_TYPE), @1), $4, $3, nullptr); }
  | STATIC ARRAY opt_angle_annotation sized_array_of_clause  /* 448 */
        { $$ = Node(At(N(FIXED_ARRAY_TYPE), @1), $4, $3, nullptr); }
  | ARRAY FIXED opt_angle_annotation sized_array_of_clause  /* 449 */
        { $$ = Node(At(N(FIXED_ARRAY_TYPE), @1), $4, $3, nullptr); }
  | FIXED ARRAY opt_angle_annotation sized_array_of_clause  /* 450 */
        { $$ = Node(At(N(FIXED_ARRAY_TYPE), @1), $4, $3, nullptr); }
  | ARRAY LOCAL opt_angle_annotation sized_array_of_clause  /* 451 */
        { $$ = Node(At(N(LOCAL), @1), $4, $3, nullptr); }
  | LOCAL ARRAY opt_angle_annotation sized_array_of_clause  /* 452 */
        { $$ = Node(At(N(LOCAL), @1), $4, $3, nullptr); }
  | ASSOCIATIVE ARRAY associative_array_clause  /* 453 */
        { $$ = Node(At(N(ASSOCIATIF), @1), $3, nullptr, nullptr); }
  | ARRAY ASSOCIATIF associative_array_clause  /* 454 */
        { $$ = Node(At(N(ASSOCIATIF), @1), $3, nullptr, nullptr); }
    ;
associative_array_clause:
    opt_call_arguments opt_angle_annotation OF type_expression  /* 455 */
        { $$ = Node($1, $4, $2); }
    ;
associative_element_clause:
    opt_angle_annotation OF type_expression  /* 456 */
        { $$ = Node(Empty(), $3, $1); }
    ;
extern_name_list:
    extern_name COMMA extern_name_list  /* 457 */
        { $$ = Node($1, $3); }
  | extern_name  /* 458 */
        { $$ = Node($1, Empty()); }
    ;
extern_name:
    name  /* 459 */
        { $$ = $1; }
  | name DOT name  /* 460 */
        { $$ = $1; }
    ;
constant_block:
    line_end constant_definitions END  /* 461 */
        { $$ = Node($2, At(N(END), @3), $1); }
  | name line_end enumerated_constants END  /* 462 */
        { $$ = Node($3, At(N(END), @4), $2); }
  | constant_definition  /* 463 */
        { $$ = Node(Node($1, Empty(), nullptr), nullptr, nullptr); }
    ;
constant_definitions:
    %empty  /* 464 */
        { $$ = Empty(); }
  | constant_definition separator constant_definitions  /* 465 */
        { $$ = Node($1, $3, $2); }
    ;
enumerated_constants:
    %empty  /* 466 */
        { $$ = Empty(); }
  | enumerated_constant separator enumerated_constants  /* 467 */
        { $$ = Node($1, $3, $2); }
    ;
constant_definition:
    name EQUAL expression  /* 468 */
        { $$ = Node(N(CONSTANT), $1, $3); }
    ;
enumerated_constant:
    name  /* 469 */
        { $$ = nullptr; }
  | name EQUAL expression  /* 470 */
        { $$ = Node(N(CONSTANT), $1, $3); }
    ;
unit_statements:
    %empty  /* 471 */
        { $$ = Empty(); }
  | unit_statement separator unit_statements  /* 472 */
        { $$ = Node($1, $3, $2); }
  | unit_statement error separator unit_statements  /* 473 */
        { $$ = Node(Empty(), $4, $3); }
    ;
statements:
    %empty  /* 474 */
        { $$ = Empty(); }
  | statement_or_else separator statements  /* 475 */
        { $$ = Node($1, $3, $2); }
  | statement_or_else error separator statements  /* 476 */
        { $$ = Node(Empty(), $4, $3); }
    ;
block_statements:
    %empty  /* 477 */
        { $$ = Empty(); }
  | statement separator block_statements  /* 478 */
        { $$ = Node($1, $3, $2); }
  | statement error separator block_statements  /* 479 */
        { $$ = Node(Empty(), $4, $3); }
    ;
unit_statement:
    END COLON  /* 480 */
        { $$ = Node(At(N(END), @1), Empty()); }
  | CASE { P->m_bErrorWordContext = 1; } case_error_word COLON  /* 482 */
        { $$ = Node(At($3, @1), Empty()); }
  | statement_or_else  /* 483 */
        { $$ = $1; }
    ;
case_error_word:
    ERROR  /* 484 */
        { $$ = N(ERROR); }
  | EXCEPTION  /* 485 */
        { $$ = N(EXCEPTION_CLAUSE); }
    ;
statement_or_else:
    else_clause  /* 486 */
        { $$ = $1; }
  | statement  /* 487 */
        { $$ = $1; }
    ;
statement:
    control_statement  /* 488 */
        { $$ = $1; }
  | simple_statement  /* 489 */
        { $$ = $1; }
  | section_visibility  /* 490 */
        { $$ = Node($1, Empty()); }
  | section_visibility CONSTANT  /* 491 */
        { $$ = Node($1, N(CONSTANT)); }
  | CONSTANT { PushBlock(@1, 12); } constant_block  /* 493 */
        { $$ = Node(At(N(CONSTANT), @1), $3); PopBlock(); }
    ;
opt_inline_statements:
    %empty  /* 494 */
        { $$ = Empty(); }
  | inline_statements  /* 495 */
        { $$ = $1; }
    ;
inline_statements:
    simple_statement SEMICOLON inline_statements  /* 496 */
        { $$ = Node($1, $3); }
  | simple_statement SEMICOLON  /* 497 */
        { $$ = Node($1, Empty()); }
  | simple_statement  /* 498 */
        { $$ = Node($1, Empty()); }
    ;
line_statement:
    name_list IS { P->m_bTypeContext = 1; } opt_article line_variable_tail  /* 500 */
        { $$ = Node(At(N(IS), @1), $1, $5); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | procedure_header  /* 501 */
        { $$ = Node(N(PROCEDURE), $1); }
  | for_line_statement  /* 502 */
        { $$ = $1; }
  | when_exception_line  /* 503 */
        { $$ = $1; }
  | target EQUAL value  /* 504 */
        { $$ = Node(At(N(ASSIGN), @2), $1, $3); }
  | target initial_value_operator expression  /* 505 */
        { $$ = Node(At(N(LESS_EQUAL), @2), $1, $3); }
  | target LEFT_ARROW value  /* 506 */
        { $$ = Node(At(N(LEFT_ARROW), @2), $1, $3); }
  | EXTERN string_constant  /* 507 */
        { $$ = Node(At(N(EXTERN_CODE), @1), $2); }
  | EXTERN extern_name_list  /* 508 */
        { $$ = Node(At(N(EXTERN_DEFINITION), @1), $2); }
    ;
simple_statement:
    DBG_CPL LPAREN numeric_constant RPAREN  /* 509 */
        { $$ = Node(At(N(DBG_CPL), @1), $3, nullptr); }
  | DBG_CPL LPAREN numeric_constant COMMA arguments RPAREN  /* 510 */
        { $$ = Node(At(N(DBG_CPL), @1), $3, $5); }
  | PP_EXPECTED_COMPILATION_ERROR EQUAL integer_constant  /* 511 */
        { $$ = Node(At(N(PP_EXPECTED_COMPILATION_ERROR), @1), $3, nullptr); }
  | PP_EXPECTED_COMPILATION_ERROR EQUAL integer_constant COMMA integer_constant  /* 512 */
        { $$ = Node(At(N(PP_EXPECTED_COMPILATION_ERROR), @1), $3, $5); }
  | BREAK  /* 513 */
        { $$ = Node(At(N(BREAK), @1), nullptr); }
  | BREAK COLON  /* 514 */
        { $$ = Node(At(N(BREAK), @1), At(N(COLON), @2)); }
  | CONTINUE  /* 515 */
        { $$ = Node(At(N(CONTINUE), @1), nullptr); }
  | CONTINUE COLON  /* 516 */
        { $$ = Node(At(N(CONTINUE), @1), At(N(COLON), @2)); }
  | BREAK SWITCH  /* 517 */
        { $$ = Node(At(N(BREAK_SWITCH), @1), Empty()); }
  | SWITCH BREAK  /* 518 */
        { $$ = Node(At(N(BREAK_SWITCH), @1), Empty()); }
  | STOP  /* 519 */
        { $$ = Node(At(N(STOP), @1), Empty()); }
  | STOP IF expression  /* 520 */
        { $$ = Node(At(N(STOP_IF), @1), $3); }
  | STOP IF_CJK expression  /* 521 */
        { $$ = Node(At(N(STOP_IF), @1), $3); }
  | RETURN  /* 522 */
        { $$ = Node(At(N(RETURN_STATEMENT), @1), Empty()); }
  | RETURN_CJK  /* 523 */
        { $$ = Node(At(N(RETURN_STATEMENT), @1), Empty()); }
  | RESULT  /* 524 */
        { $$ = Node(At(N(RESULT_STATEMENT), @1), Empty()); }
  | RESULT_CJK  /* 525 */
        { $$ = Node(At(N(RESULT_STATEMENT), @1), Empty()); }
  | RETURN expression  /* 526 */
        { $$ = Node(At(N(RETURN_STATEMENT), @1), $2); }
  | RETURN_CJK expression  /* 527 */
        { $$ = Node(At(N(RETURN_STATEMENT), @1), $2); }
  | RESULT expression  /* 528 */
        { $$ = Node(At(N(RESULT_STATEMENT), @1), $2); }
  | RESULT_CJK expression  /* 529 */
        { $$ = Node(At(N(RESULT_STATEMENT), @1), $2); }
  | RETURN EQUAL expression  /* 530 */
        { $$ = Node(At(N(RESULT), @1), $3); }
  | RETURN_CJK EQUAL expression  /* 531 */
        { $$ = Node(At(N(RESULT), @1), $3); }
  | RESULT EQUAL expression  /* 532 */
        { $$ = Node(At(N(RESULT), @1), $3); }
  | RESULT_CJK EQUAL expression  /* 533 */
        { $$ = Node(At(N(RESULT), @1), $3); }
  | DELETE LPAREN two_or_more_arguments RPAREN  /* 534 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), Node(N(PATH_ELEMENT), DeleteFunctionNode(), Node(At(N(LPAREN), @2), $3, Empty()))); }
  | DELETE expression  /* 535 */
        { $$ = Node(At(N(DELETE), @1), $2); }
  | GOTO name  /* 536 */
        { $$ = Node(At(N(GOTO), @1), $2); }
  | EXTERN string_constant  /* 537 */
        { $$ = Node(At(N(EXTERN_CODE), @1), $2); }
  | EXTERN_CODE string_constant  /* 538 */
        { $$ = Node(At(N(EXTERN_CODE), @1), $2); }
  | EXTERN extern_name_list  /* 539 */
        { $$ = Node(At(N(EXTERN_DEFINITION), @1), $2); }
  | EXTERN_DEFINITION extern_name_list  /* 540 */
        { $$ = Node(At(N(EXTERN_DEFINITION), @1), $2); }
  | name COLON opt_inline_statements  /* 541 */
        { $$ = Node(At(N(LABEL), @1), $1, $3); }
  | name_list IS { P->m_bTypeContext = 1; } opt_article local_variable_tail  /* 543 */
        { $$ = Node(At(N(IS), @2), $1, $5); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | name_list IS_CJK { P->m_bTypeContext = 1; } opt_article local_variable_tail_cjk  /* 545 */
        { $$ = Node(At(N(IS), @2), $1, $5); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | LET name_list IS { P->m_bTypeContext = 1; } opt_article local_variable_tail  /* 547 */
        { $$ = Node(At(N(IS), @3), $2, $6); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | LET name_list AS_CJK { P->m_bTypeContext = 1; } opt_article local_variable_tail_cjk  /* 549 */
        { $$ = Node(At(N(IS), @3), $2, $6); P->m_bTypeContext = 0; P->m_dwWordContext = 1; }
  | LET name EQUAL value  /* 550 */
        { $$ = Node(At(N(LET_ASSIGN), @3), $2, $4); }
  | LET name LEFT_ARROW value  /* 551 */
        { $$ = Node(At(N(LET_ARROW), @3), $2, $4); }
  | target EQUAL value  /* 552 */
        { $$ = Node(At(N(ASSIGN), @2), $1, $3); }
  | target initial_value_operator expression  /* 553 */
        { $$ = Node(At(N(LESS_EQUAL), @2), $1, $3); }
  | target LEFT_ARROW value  /* 554 */
        { $$ = Node(At(N(LEFT_ARROW), @2), $1, $3); }
  | target INCREMENT  /* 555 */
        { $$ = Node(At(N(INCREMENT), @2), $1); }
  | target DECREMENT  /* 556 */
        { $$ = Node(At(N(DECREMENT), @2), $1); }
  | target PLUS_ASSIGN opt_concat_index expression  /* 557 */
        { $$ = Node(At(N(PLUS_ASSIGN), @2), $1, $4, $3); }
  | target PLUS_ASSIGN LBRACKET expression RBRACKET  /* 558 */
        { $$ = Node(At(N(LBRACKET), @2), $1, $4, At(N(LBRACKET), @3)); }
  | target MINUS_ASSIGN expression  /* 559 */
        { $$ = Node(At(N(MINUS_ASSIGN), @2), $1, $3); }
  | target  /* 560 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1); }
  | EXCEPTION  /* 561 */
        { $$ = Node(At(N(EXCEPTION), @1), Empty()); }
  | target COMPARE3 target  /* 562 */
        { $$ = Node(At(N(COMPARE3), @2), $1, $3); }
  | PP_LINE integer_constant  /* 563 */
        { $$ = Node(At(N(PP_LINE), @1), $2); SetLineCounter($2); }
  | named_annotation  /* 564 */
        { $$ = Node(At(N(LESS), @1), $1); }
    ;
opt_concat_index:
    %empty  /* 565 */
        { $$ = nullptr; }
  | LBRACKET expression RBRACKET PLUS  /* 566 */
        { $$ = $2; }
    ;
control_statement:
    when_exception_statement  /* 567 */
        { $$ = $1; }
  | loop_statement  /* 568 */
        { $$ = $1; }
  | while_statement  /* 569 */
        { $$ = $1; }
  | switch_statement  /* 570 */
        { $$ = $1; }
  | for_statement  /* 571 */
        { $$ = $1; }
  | for_statement_cjk  /* 572 */
        { $$ = $1; }
  | if_statement  /* 573 */
        { $$ = $1; }
  | target_if_statement  /* 574 */
        { $$ = $1; }
  | action_block_statement  /* 575 */
        { $$ = $1; }
  | on_statement  /* 576 */
        { $$ = $1; }
  | avec_statement  /* 577 */
        { $$ = $1; }
    ;
avec_statement:
    AVEC expression DO line_end block_statements END  /* 578 */
        { $$ = Node(At(N(AVEC), @1), $2, $5, Node(At(N(END), @6), nullptr)); }
    ;
on_statement:
    ON { PushBlock(@1, 17); } expression on_action  /* 580 */
        { $$ = Node(At(N(ON), @1), $3, $4, nullptr); PopBlock(); }
  | ON each_word { PushBlock(@1, 17); } expression on_action  /* 582 */
        { $$ = Node(At(N(ON), @1), $4, $5, N(ALL)); PopBlock(); }
  | WHEN_THERE_IS_CJK { PushBlock(@1, 17); } expression on_action  /* 584 */
        { $$ = Node(At(N(ON), @1), $3, $4, nullptr); PopBlock(); }
    ;
on_action:
    RETURN  /* 585 */
        { $$ = Node(At(N(RETURN), @1), nullptr); }
  | RESULT expression  /* 586 */
        { $$ = Node(At(N(RESULT), @1), $2); }
  | DO line_end block_statements END  /* 587 */
        { $$ = Node(At(N(DO), @1), At(N(END), @4), $3); }
  | DO END  /* 588 */
        { $$ = Node(At(N(DO), @1), At(N(END), @2), Empty()); }
    ;
when_exception_line:
    WHEN { PushBlock(@1, 3); } EXCEPTION when_exception_line_tail  /* 590 */
        { $$ = Node(At(N(WHEN), @1), $4); PopBlock(); }
    ;
when_exception_statement:
    WHEN { PushBlock(@1, 3); } EXCEPTION when_exception_body  /* 592 */
        { $$ = Node(At(N(WHEN), @1), $4); PopBlock(); }
  | WHEN_OCCURS_CJK { PushBlock(@1, 3); } exception_clause_cjk  /* 594 */
        { $$ = $3; PopBlock(); }
  | WHEN_EXCEPTION_CJK { PushBlock(@1, 3); } IN line_end when_exception_in_body_cjk  /* 596 */
        { $$ = Node(At(N(WHEN), @1), $5); PopBlock(); }
    ;
when_exception_line_tail:
    %empty  /* 597 */
        { $$ = Node(nullptr, Empty(), Empty(), Node(nullptr, nullptr, nullptr)); }
  | inline_statements  /* 598 */
        { $$ = Node(nullptr, $1, Empty(), Node(nullptr, nullptr, nullptr)); }
  | IN  /* 599 */
        { $$ = Node(Empty(), Empty(), Empty(), Node(At(N(DO), @1), nullptr, nullptr)); }
    ;
when_exception_body:
    separator statements END  /* 600 */
        { $$ = Node(nullptr, $2, Empty(), Node(nullptr, nullptr, At(N(END), @3))); }
  | inline_statements  /* 601 */
        { $$ = Node(nullptr, $1, Empty(), Node(nullptr, nullptr, nullptr)); }
  | IN line_end statements DO line_end block_statements END  /* 602 */
        { $$ = Node($3, $6, Empty(), Node(At(N(DO), @4), nullptr, At(N(END), @7))); }
  | IN line_end statements DO line_end block_statements ELSE line_end block_statements END  /* 603 */
        { $$ = Node($3, $6, $9, Node(At(N(DO), @4), At(N(ELSE), @7), At(N(END), @10))); }
    ;
exception_clause_cjk:
    EXCEPTION_CJK exception_body_cjk  /* 604 */
        { $$ = Node(At(N(WHEN), @1), $2); }
  | EXCEPTION_CJK COLON  /* 605 */
        { $$ = Node(At(N(EXCEPTION_CLAUSE), @1), Empty()); }
  | ERROR COLON  /* 606 */
        { $$ = Node(At(N(ERROR), @1), Empty()); }
    ;
exception_body_cjk:
    separator statements END  /* 607 */
        { $$ = Node(nullptr, $2, Empty(), Node(nullptr, nullptr, At(N(END), @3))); }
  | inline_statements  /* 608 */
        { $$ = Node(nullptr, $1, Empty(), Node(nullptr, nullptr, nullptr)); }
    ;
when_exception_in_body_cjk:
    statements DO line_end block_statements END  /* 609 */
        { $$ = Node($1, $4, Empty(), Node(At(N(DO), @2), nullptr, At(N(END), @5))); }
  | statements DO line_end block_statements ELSE line_end block_statements END  /* 610 */
        { $$ = Node($1, $4, $7, Node(At(N(DO), @2), At(N(ELSE), @5), At(N(END), @8))); }
    ;
loop_statement:
    LOOP { PushBlock(@1, 4); } opt_loop_count loop_body_any loop_end opt_loop_condition  /* 612 */
        { $$ = Node(At(N(LOOP), @1), Node($4, At(N(END), @5), $3, $6)); PopBlock(); }
  | LOOP_CJK { PushBlock(@1, 4); } opt_loop_count loop_body loop_end opt_loop_condition  /* 614 */
        { $$ = Node(At(N(LOOP), @1), Node($4, At(N(END), @5), $3, $6)); PopBlock(); }
    ;
opt_loop_count:
    %empty  /* 615 */
        { $$ = Empty(); }
  | LPAREN expression RPAREN  /* 616 */
        { $$ = Node(N(LPAREN), nullptr, $2); }
    ;
loop_body:
    line_end statements  /* 617 */
        { $$ = $2; }
  | SEMICOLON inline_statements  /* 618 */
        { $$ = $2; }
    ;
loop_body_any:
    loop_body  /* 619 */
        { $$ = $1; }
  | inline_statements  /* 620 */
        { $$ = $1; }
    ;
opt_loop_condition:
    %empty  /* 621 */
        { $$ = Empty(); }
  | expression  /* 622 */
        { $$ = $1; }
    ;
loop_end:
    END  /* 623 */
        { $$ = $1; }
  | DO WHILE  /* 624 */
        { $$ = $1; }
  | DO WHILE_CJK  /* 625 */
        { $$ = $1; }
  | TO DO WHILE  /* 626 */
        { $$ = $1; }
  | UNTIL_CJK  /* 627 */
        { $$ = $1; }
    ;
to_word:
    TO  /* 628 */
        { $$ = $1; }
  | UNTIL_CJK  /* 629 */
        { $$ = $1; }
    ;
while_statement:
    WHILE expression { PushBlock(@1, 5); } line_end statements END  /* 631 */
        { $$ = Node(At(N(WHILE), @1), $2, Node($5, At(N(END), @6))); PopBlock(); }
  | WHILE_CJK expression { PushBlock(@1, 5); } line_end statements END  /* 633 */
        { $$ = Node(At(N(WHILE), @1), $2, Node($5, At(N(END), @6))); PopBlock(); }
  | WHILE expression { PushBlock(@1, 5); } SEMICOLON inline_statements END  /* 635 */
        { $$ = Node(At(N(WHILE), @1), $2, Node($5, At(N(END), @6))); PopBlock(); }
  | WHILE_CJK expression { PushBlock(@1, 5); } SEMICOLON inline_statements END  /* 637 */
        { $$ = Node(At(N(WHILE), @1), $2, Node($5, At(N(END), @6))); PopBlock(); }
  | WHILE expression { PushBlock(@1, 5); } inline_statements  /* 639 */
        { $$ = Node(At(N(WHILE), @1), $2, Node($4, At(N(END), @1))); PopBlock(); }
    ;
switch_statement:
    SWITCH expression { PushBlock(@1, 10); } line_end case_list END  /* 641 */
        { $$ = Node(At(N(SWITCH), @1), $2, $5, At(N(END), @6)); PopBlock(); }
    ;
case_list:
    %empty  /* 642 */
        { $$ = Empty(); }
  | case_clause case_list  /* 643 */
        { $$ = Node($1, $2); }
    ;
case_clause:
    CASE { PushBlock(@1, 6); } case_values case_body  /* 645 */
        { $$ = At(Node(At(N(CASE), @1), $3, $4), @1); PopBlock(); }
  | OTHER CASE { P->m_bInOtherCase = 1; } case_body  /* 647 */
        { $$ = At(Node(At(N(OTHER), @1), $4), @1); }
  | CASE_CJK { PushBlock(@1, 6); } case_values_cjk statements  /* 649 */
        { $$ = At(Node(At(N(CASE), @1), $3, $4), @1); PopBlock(); }
  | OTHER_CASE_CJK other_case_start_cjk statements  /* 650 */
        { $$ = At(Node(At(N(OTHER), @1), $3), @1); }
    ;
case_values:
    case_value opt_expected_error  /* 651 */
        { $$ = Node($1, Empty(), $2); }
  | case_value opt_expected_error COMMA case_values  /* 652 */
        { $$ = Node($1, $4, $2); }
    ;
other_case_start_cjk:
    line_end  /* 653 */
        { $$ = $1; }
  | COLON line_end  /* 654 */
        { $$ = $1; }
  | COMMA THEN more_line_ends  /* 655 */
        { $$ = $1; }
  | THEN more_line_ends  /* 656 */
        { $$ = $1; }
    ;
case_values_cjk:
    case_value opt_expected_error line_end  /* 657 */
        { $$ = Node($1, Empty(), $2); }
  | case_value opt_expected_error COLON line_end  /* 658 */
        { $$ = Node($1, Empty(), $2); }
  | case_value opt_expected_error COMMA THEN more_line_ends  /* 659 */
        { $$ = Node($1, Empty(), $2); }
  | case_value opt_expected_error THEN more_line_ends  /* 660 */
        { $$ = Node($1, Empty(), $2); }
  | case_value opt_expected_error COMMA case_values_cjk  /* 661 */
        { $$ = Node($1, $4, $2); }
    ;
opt_expected_error:
    %empty  /* 662 */
        { $$ = nullptr; }
  | PP_EXPECTED_COMPILATION_ERROR EQUAL integer_constant  /* 663 */
        { $$ = Node(At(N(PP_EXPECTED_COMPILATION_ERROR), @1), $3); }
    ;
case_value:
    expression  /* 664 */
        { $$ = Node(N(CASE), $1); }
  | bitwise_expression to_word bitwise_expression  /* 665 */
        { $$ = Node(At(N(TO), @1), $1, $3); }
  | bitwise_expression to_word  /* 666 */
        { $$ = Node(At(N(TO), @1), $1, nullptr); }
  | to_word bitwise_expression  /* 667 */
        { $$ = Node(At(N(TO), @1), nullptr, $2); }
  | comparison_operator bitwise_expression  /* 668 */
        { $$ = Node(At(N(IF), @1), $1, $2); }
  | LEFT_ARROW bitwise_expression  /* 669 */
        { $$ = Node(At(N(IF), @1), At(N(LESS), @1), At(Node(N(UNARY_MINUS), $2), @2)); }
    ;
case_body:
    COLON { P->m_bInOtherCase = 0; } more_line_ends statements  /* 671 */
        { $$ = $4; }
  | line_end { P->m_bInOtherCase = 0; } statements  /* 673 */
        { $$ = $3; }
    ;
for_line_statement:
    FOR for_variable EQUAL for_range { PushBlock(@1, 1); } inline_statements  /* 675 */
        { $$ = Node(At(N(FOR), @1), $2, $4, Node($6, At(N(END), @1))); P->m_bAfterFor = 0; PopBlock(); }
  | FOR for_variable EQUAL for_range { PushBlock(@1, 1); } SEMICOLON inline_statements END  /* 677 */
        { $$ = Node(At(N(FOR), @1), $2, $4, Node($7, At(N(END), @8))); P->m_bAfterFor = 0; PopBlock(); }
  | FOR for_variable EQUAL for_range { PushBlock(@1, 1); }  /* 679 */
        { $$ = Node(At(N(FOR), @1), $2, $4, nullptr); P->m_bAfterFor = 0; PopBlock(); }
  | FOR CHAQUE EQUAL for_range { PushBlock(@1, 1); }  /* 681 */
        { $$ = Node(At(N(FOR), @1), WordPath("CHAQUE", nullptr), $4, nullptr); P->m_bAfterFor = 0; PopBlock(); }
  | FOR EACH EQUAL for_range { PushBlock(@1, 1); }  /* 683 */
        { $$ = Node(At(N(FOR), @1), WordPath("EACH", nullptr), $4, nullptr); P->m_bAfterFor = 0; PopBlock(); }
  | FOR each_word { PushBlock(@1, 11); } for_all_clause  /* 685 */
        { $$ = Node(At(N(ALL), @1), $4); P->m_bAfterFor = 0; PopBlock(); }
    ;
for_statement:
    FOR for_variable EQUAL for_range { PushBlock(@1, 1); } inline_statements  /* 687 */
        { $$ = Node(At(N(FOR), @1), $2, $4, Node($6, At(N(END), @1))); P->m_bAfterFor = 0; PopBlock(); }
  | FOR for_variable EQUAL for_range { PushBlock(@1, 1); } SEMICOLON inline_statements END  /* 689 */
        { $$ = Node(At(N(FOR), @1), $2, $4, Node($7, At(N(END), @8))); P->m_bAfterFor = 0; PopBlock(); }
  | FOR for_variable EQUAL for_range { PushBlock(@1, 1); } for_body  /* 691 */
        { $$ = Node(At(N(FOR), @1), $2, $4, $6); PopBlock(); }
  | FOR CHAQUE EQUAL for_range { PushBlock(@1, 1); } for_body  /* 693 */
        { $$ = Node(At(N(FOR), @1), WordPath("CHAQUE", nullptr), $4, $6); PopBlock(); }
  | FOR EACH EQUAL for_range { PushBlock(@1, 1); } for_body  /* 695 */
        { $$ = Node(At(N(FOR), @1), WordPath("EACH", nullptr), $4, $6); PopBlock(); }
  | FOR each_word { PushBlock(@1, 11); } for_all_clause for_body  /* 697 */
        { $$ = Node(At(N(ALL), @1), $4, $5); PopBlock(); }
    ;
for_statement_cjk:
    FOR_CJK for_variable_cjk EQUAL for_range { PushBlock(@1, 1); } inline_statements  /* 699 */
        { $$ = Node(At(N(FOR), @1), $2, $4, Node($6, At(N(END), @1))); P->m_bAfterFor = 0; PopBlock(); }
  | FOR_CJK for_variable_cjk EQUAL for_range { PushBlock(@1, 1); } SEMICOLON inline_statements END  /* 701 */
        { $$ = Node(At(N(FOR), @1), $2, $4, Node($7, At(N(END), @8))); P->m_bAfterFor = 0; PopBlock(); }
  | FOR_CJK for_variable_cjk EQUAL for_range { PushBlock(@1, 1); } for_body  /* 703 */
        { $$ = Node(At(N(FOR), @1), $2, $4, $6); PopBlock(); }
  | FOR_CJK for_each_clause_cjk for_body  /* 704 */
        { $$ = Node(At(N(ALL), @1), $2, $3); }
    ;
for_all_clause:
    ELEMENT opt_for_all_filter opt_key_name  /* 705 */
        { $$ = Node(N(ALL), ContextWordPath("ELEMENT"), $2, $3); }
  | LIGNE opt_for_all_filter opt_key_name  /* 706 */
        { $$ = Node(N(ALL), ContextWordPath("LIGNE"), $2, $3); }
  | ROW opt_for_all_filter opt_key_name  /* 707 */
        { $$ = Node(N(ALL), ContextWordPath("ROW"), $2, $3); }
  | SELECTIONNE opt_for_all_filter opt_key_name  /* 708 */
        { $$ = Node(N(ALL), ContextWordPath("SELECTIONNEE"), $2, $3); }
  | SELECTED opt_for_all_filter opt_key_name  /* 709 */
        { $$ = Node(N(ALL), ContextWordPath("SELECTED"), $2, $3); }
  | SEPAREE opt_for_all_filter opt_key_name  /* 710 */
        { $$ = Node(N(ALL), ContextWordPath("SEPAREE"), $2, $3); }
  | SEPARATED opt_for_all_filter opt_key_name  /* 711 */
        { $$ = Node(N(ALL), ContextWordPath("SEPARATED"), $2, $3); }
  | POSITION opt_for_all_filter opt_key_name  /* 712 */
        { $$ = Node(N(ALL), ContextWordPath("POSITION"), $2, $3); }
  | bitwise_expression opt_key_name  /* 713 */
        { $$ = Node(N(ALL), $1, Empty(), $2); }
  | bitwise_expression for_all_filter opt_key_name  /* 714 */
        { $$ = Node(N(ALL), $1, $2, $3); }
  | bitwise_expression opt_source_items OF { P->m_bAfterFor = 0; } expression for_all_option  /* 716 */
        { $$ = Node(At(N(ELEMENT), @1), Node($1, nullptr), Node($5, $2), $6); }
  | ELEMENT bitwise_expression opt_source_items OF { P->m_bAfterFor = 0; } expression for_all_option  /* 718 */
        { $$ = Node(At(N(ELEMENT), @1), Node($2, nullptr), Node($6, $3), $7); }
  | expression COMMA target opt_source_items OF { P->m_bAfterFor = 0; } expression for_all_option  /* 720 */
        { $$ = Node(At(N(ELEMENT), @1), Node($1, $3), Node($7, $4), $8); }
  | ELEMENT expression COMMA target opt_source_items OF { P->m_bAfterFor = 0; } expression for_all_option  /* 722 */
        { $$ = Node(At(N(ELEMENT), @1), Node($2, $4), Node($8, $5), $9); }
  | expression COMMA opt_target COMMA target opt_source_items OF { P->m_bAfterFor = 0; } expression for_all_option  /* 724 */
        { $$ = Node(At(N(ELEMENT), @1), Node($1, $3, $5), Node($9, $6), $10); }
  | ELEMENT expression COMMA opt_target COMMA target opt_source_items OF { P->m_bAfterFor = 0; } expression for_all_option  /* 726 */
        { $$ = Node(At(N(ELEMENT), @1), Node($2, $4, $6), Node($10, $7), $11); }
  | LIGNE OF expression opt_key_name  /* 727 */
        { $$ = Node(At(N(LIGNE), @1), Node(nullptr, nullptr), $3, $4); }
  | LIGNE target OF expression opt_key_name  /* 728 */
        { $$ = Node(At(N(LIGNE), @1), Node($2, nullptr), $4, $5); }
  | LIGNE opt_target COMMA target OF expression opt_key_name  /* 729 */
        { $$ = Node(At(N(LIGNE), @1), Node($2, $4), $6, $7); }
  | ROW OF expression opt_key_name  /* 730 */
        { $$ = Node(At(N(LIGNE), @1), Node(nullptr, nullptr), $3, $4); }
  | ROW target OF expression opt_key_name  /* 731 */
        { $$ = Node(At(N(LIGNE), @1), Node($2, nullptr), $4, $5); }
  | ROW opt_target COMMA target OF expression opt_key_name  /* 732 */
        { $$ = Node(At(N(LIGNE), @1), Node($2, $4), $6, $7); }
  | LIGNE SELECTIONNE OF expression opt_key_name  /* 733 */
        { $$ = Node(At(N(SELECTIONNE), @1), Node(nullptr, nullptr), $4, $5); }
  | LIGNE SELECTIONNE target OF expression opt_key_name  /* 734 */
        { $$ = Node(At(N(SELECTIONNE), @1), Node($3, nullptr), $5, $6); }
  | LIGNE SELECTIONNE opt_target COMMA target OF expression opt_key_name  /* 735 */
        { $$ = Node(At(N(SELECTIONNE), @1), Node($3, $5), $7, $8); }
  | SELECTED ROW OF expression opt_key_name  /* 736 */
        { $$ = Node(At(N(SELECTIONNE), @1), Node(nullptr, nullptr), $4, $5); }
  | SELECTED ROW target OF expression opt_key_name  /* 737 */
        { $$ = Node(At(N(SELECTIONNE), @1), Node($3, nullptr), $5, $6); }
  | SELECTED ROW opt_target COMMA target OF expression opt_key_name  /* 738 */
        { $$ = Node(At(N(SELECTIONNE), @1), Node($3, $5), $7, $8); }
  | STRING_KW target OF bitwise_expression opt_separator_clause for_all_option  /* 739 */
        { $$ = Node(At(N(SEPAREE), @1), Node($2, nullptr), Node($4, $5), $6); }
  | STRING_KW target COMMA target OF bitwise_expression opt_separator_clause for_all_option  /* 740 */
        { $$ = Node(At(N(SEPAREE), @1), Node($2, $4), Node($6, $7), $8); }
  | STRING_KW target COMMA opt_target COMMA target OF bitwise_expression opt_separator_clause for_all_option  /* 741 */
        { $$ = Node(At(N(SEPAREE), @1), Node($2, $4, $6), Node($8, $9), $10); }
  | POSITION target OF bitwise_expression IN bitwise_expression for_all_option  /* 742 */
        { $$ = Node(At(N(POSITION), @1), Node($2, nullptr), Node($4, $6), $7); }
  | POSITION target COMMA target OF bitwise_expression IN bitwise_expression for_all_option  /* 743 */
        { $$ = Node(At(N(POSITION), @1), Node($2, $4), Node($6, $8), $9); }
    ;
for_each_clause_cjk:
    %empty  /* 744 */
        {}
  | EACH_CJK bitwise_expression for_each_filter_cjk opt_from_end_cjk  /* 745 */
        { $$ = Node(N(ALL), $2, $3, $4); }
  | bitwise_expression IN_EACH_CJK opt_element_word_cjk source_path_cjk for_each_option_cjk  /* 746 */
        { $$ = Node(At(N(ELEMENT), @2), Node($4, nullptr), Node($1, nullptr), $5); }
  | bitwise_expression IN_EACH_CJK opt_element_word_cjk source_path_cjk COMMA target for_each_option_cjk  /* 747 */
        { $$ = Node(At(N(ELEMENT), @2), Node($4, $6), Node($1, nullptr), $7); }
  | bitwise_expression IN_EACH_CJK opt_element_word_cjk source_path_cjk COMMA opt_target COMMA target for_each_option_cjk  /* 748 */
        { $$ = Node(At(N(ELEMENT), @2), Node($4, $6, $8), Node($1, nullptr), $9); }
  | bitwise_expression IN_EACH_CJK EQUAL expression OF_CJK opt_element_word_cjk source_path_cjk for_each_option_cjk  /* 749 */
        { $$ = Node(At(N(ELEMENT), @2), Node($7, nullptr), Node($1, nullptr, $4), $8); }
  | bitwise_expression IN_EACH_CJK EQUAL expression OF_CJK opt_element_word_cjk source_path_cjk COMMA target for_each_option_cjk  /* 750 */
        { $$ = Node(At(N(ELEMENT), @2), Node($7, $9), Node($1, nullptr, $4), $10); }
  | bitwise_expression IN_EACH_CJK EQUAL expression OF_CJK opt_element_word_cjk source_path_cjk COMMA opt_target COMMA target for_each_option_cjk  /* 751 */
        { $$ = Node(At(N(ELEMENT), @2), Node($7, $9, $11), Node($1, nullptr, $4), $12); }
  | bitwise_expression IN_EACH_CJK read_word_cjk OF_CJK opt_element_word_cjk source_path_cjk for_each_option_cjk  /* 752 */
        { $$ = Node(At(N(ELEMENT), @2), Node($6, nullptr), Node($1, $3), $7); }
  | bitwise_expression IN_EACH_CJK read_word_cjk opt_element_word_cjk source_path_cjk for_each_option_cjk  /* 753 */
        { $$ = Node(At(N(ELEMENT), @2), Node($5, nullptr), Node($1, $3), $6); }
  | bitwise_expression IN_EACH_CJK read_word_cjk OF_CJK opt_element_word_cjk source_path_cjk COMMA target for_each_option_cjk  /* 754 */
        { $$ = Node(At(N(ELEMENT), @2), Node($6, $8), Node($1, $3), $9); }
  | bitwise_expression IN_EACH_CJK read_word_cjk opt_element_word_cjk source_path_cjk COMMA target for_each_option_cjk  /* 755 */
        { $$ = Node(At(N(ELEMENT), @2), Node($5, $7), Node($1, $3), $8); }
  | bitwise_expression IN_EACH_CJK read_word_cjk OF_CJK opt_element_word_cjk source_path_cjk COMMA opt_target COMMA target for_each_option_cjk  /* 756 */
        { $$ = Node(At(N(ELEMENT), @2), Node($6, $8, $10), Node($1, $3), $11); }
  | bitwise_expression IN_EACH_CJK read_word_cjk opt_element_word_cjk source_path_cjk COMMA opt_target COMMA target for_each_option_cjk  /* 757 */
        { $$ = Node(At(N(ELEMENT), @2), Node($5, $7, $9), Node($1, $3), $10); }
  | EACH_ROW_CJK bitwise_expression opt_from_end_cjk  /* 758 */
        { $$ = Node(At(N(LIGNE), @1), Node(nullptr, nullptr), $2, $3); }
  | bitwise_expression IN_EACH_ONE_CJK ROW_CJK opt_from_end_cjk  /* 759 */
        { $$ = Node(At(N(LIGNE), @2), Node(nullptr, nullptr), $1, $4); }
  | bitwise_expression IN_EACH_ONE_CJK ROW_CJK target opt_from_end_cjk  /* 760 */
        { $$ = Node(At(N(LIGNE), @2), Node($4, nullptr), $1, $5); }
  | bitwise_expression IN_EACH_ONE_CJK ROW_CJK opt_target COMMA target opt_from_end_cjk  /* 761 */
        { $$ = Node(At(N(LIGNE), @2), Node($4, $6), $1, $7); }
  | bitwise_expression IN_EACH_CJK SELECTED_CJK ROW_CJK opt_from_end_cjk  /* 762 */
        { $$ = Node(At(N(SELECTIONNE), @2), Node(nullptr, nullptr), $1, $5); }
  | bitwise_expression IN_EACH_CJK SELECTED_CJK ROW_CJK target opt_from_end_cjk  /* 763 */
        { $$ = Node(At(N(SELECTIONNE), @2), Node($5, nullptr), $1, $6); }
  | bitwise_expression IN_EACH_CJK SELECTED_CJK ROW_CJK opt_target COMMA target opt_from_end_cjk  /* 764 */
        { $$ = Node(At(N(SELECTIONNE), @2), Node($6, $7), $1, $8); }
  | bitwise_expression IN_EACH_CJK SUBSTRING_CJK target opt_from_end_cjk  /* 765 */
        { $$ = Node(At(N(SEPAREE), @2), Node($4, nullptr), Node($1, nullptr), $5); }
  | bitwise_expression IN_EACH_CJK SUBSTRING_CJK opt_target COMMA target opt_from_end_cjk  /* 766 */
        { $$ = Node(At(N(SEPAREE), @2), Node($4, $6), Node($1, nullptr), $7); }
  | bitwise_expression IN_EACH_CJK SUBSTRING_CJK opt_target COMMA opt_target COMMA target opt_from_end_cjk  /* 767 */
        { $$ = Node(At(N(SEPAREE), @2), Node($4, $6, $8), Node($1, nullptr), $9); }
  | bitwise_expression IN_BY_CJK bitwise_expression EACH_SEPARATED_CJK SUBSTRING_CJK target opt_from_end_cjk  /* 768 */
        { $$ = Node(At(N(SEPAREE), @4), Node($6, nullptr), Node($1, $3), $7); }
  | bitwise_expression IN_BY_CJK bitwise_expression EACH_SEPARATED_CJK SUBSTRING_CJK target COMMA target opt_from_end_cjk  /* 769 */
        { $$ = Node(At(N(SEPAREE), @4), Node($6, $8), Node($1, $3), $9); }
  | bitwise_expression IN_BY_CJK bitwise_expression EACH_SEPARATED_CJK SUBSTRING_CJK target COMMA opt_target COMMA target opt_from_end_cjk  /* 770 */
        { $$ = Node(At(N(SEPAREE), @4), Node($6, $8, $10), Node($1, $3), $11); }
  | bitwise_expression IN_SUBSTRING_CJK bitwise_expression OF_EACH_CJK POSITION_CJK target for_each_option_cjk  /* 771 */
        { $$ = Node(At(N(POSITION), @4), Node($6, nullptr), Node($3, $1), $7); }
  | bitwise_expression IN_SUBSTRING_CJK bitwise_expression OF_EACH_CJK POSITION_CJK target COMMA target for_each_option_cjk  /* 772 */
        { $$ = Node(At(N(POSITION), @4), Node($6, $8), Node($3, $1), $9); }
    ;
each_word:
    ALL  /* 773 */
        { $$ = $1; }
  | CHAQUE  /* 774 */
        { $$ = $1; }
  | EACH  /* 775 */
        { $$ = $1; }
    ;
opt_source_items:
    %empty  /* 776 */
        { $$ = nullptr; }
  | source_items  /* 777 */
        { $$ = $1; }
    ;
source_items:
    source_item  /* 778 */
        { $$ = Node($1, nullptr); }
  | source_item COMMA source_items  /* 779 */
        { $$ = Node($1, $3); }
    ;
source_item:
    identifier  /* 780 */
        { $$ = Node(At(Node(At(N(IDENTIFIER), @1), $1), @1), nullptr); }
  | NOT identifier  /* 781 */
        { $$ = Node(At(Node(At(N(NOT), @1), nullptr), @1), At(Node(At(N(IDENTIFIER), @2), $2), @2)); }
  | identifier identifier  /* 782 */
        { $$ = Node(At(Node(At(N(IDENTIFIER), @1), $1), @1), At(Node(At(N(IDENTIFIER), @2), $2), @2)); }
  | SELECTIONNE  /* 783 */
        { $$ = Node(At(Node(At(N(SELECTIONNE), @1), nullptr), @1), nullptr); }
  | NOT SELECTIONNE  /* 784 */
        { $$ = Node(At(Node(At(N(NOT), @1), nullptr), @1), At(Node(At(N(SELECTIONNE), @2), nullptr), @2)); }
  | identifier SELECTIONNE  /* 785 */
        { $$ = Node(At(Node(At(N(IDENTIFIER), @1), $1), @1), At(Node(At(N(SELECTIONNE), @2), nullptr), @2)); }
    ;
for_body:
    line_end { P->m_bAfterFor = 0; } statements END  /* 787 */
        { $$ = Node($3, At(N(END), @4)); }
    ;
opt_key_name:
    %empty  /* 788 */
        { $$ = nullptr; }
  | identifier  /* 789 */
        { $$ = Node($1, nullptr); }
    ;
opt_from_end_cjk:
    %empty  /* 790 */
        { $$ = nullptr; }
  | FROM_END_CJK  /* 791 */
        { $$ = Node(nullptr, nullptr, nullptr, Node(N(FROM_END_CJK), nullptr)); }
    ;
for_all_option:
    %empty  /* 792 */
        { $$ = nullptr; }
  | identifier  /* 793 */
        { $$ = Node($1, nullptr); }
  | AVEC expression  /* 794 */
        { $$ = Node(nullptr, $2, nullptr, At(N(AVEC), @1)); }
  | WHERE expression  /* 795 */
        { $$ = Node(nullptr, $2, nullptr, At(N(WHERE), @1)); }
  | ON name  /* 796 */
        { $$ = Node(nullptr, nullptr, $2); }
    ;
for_each_option_cjk:
    %empty  /* 797 */
        { $$ = nullptr; }
  | FROM_END_CJK  /* 798 */
        { $$ = Node(nullptr, nullptr, nullptr, Node(N(FROM_END_CJK), nullptr)); }
  | AVEC expression  /* 799 */
        { $$ = Node(nullptr, $2, nullptr, At(N(AVEC), @1)); }
  | SWITCH name  /* 800 */
        { $$ = Node(nullptr, nullptr, $2); }
    ;
opt_separator_clause:
    %empty  /* 801 */
        { $$ = nullptr; }
  | SEPAREE BY bitwise_expression  /* 802 */
        { $$ = $3; }
  | SEPARATED BY bitwise_expression  /* 803 */
        { $$ = $3; }
    ;
source_path_cjk:
    target  /* 804 */
        { $$ = Node(N(PATH_ELEMENT), $1); }
  | LPAREN target RPAREN  /* 805 */
        { $$ = Node(N(LPAREN), $2); }
    ;
opt_element_word_cjk:
    %empty  /* 806 */
        {}
  | ELEMENT_CJK  /* 807 */
        { $$ = $1; }
    ;
read_word_cjk:
    READ_CJK  /* 808 */
        { $$ = N(READ_CJK); }
  | READ_CJK_2  /* 809 */
        { $$ = N(READ_CJK_2); }
    ;
for_variable:
    target  /* 810 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1); }
    ;
for_variable_cjk:
    path_value  /* 811 */
        { $$ = Node(At(N(PATH_ELEMENT), @1), $1); }
    ;
for_range:
    bitwise_expression to_word bitwise_expression for_step  /* 812 */
        { $$ = Node($1, $3, $4, Node(N(TO), N(STEP))); }
  | bitwise_expression INNER_TO bitwise_expression for_step  /* 813 */
        { $$ = Node($1, $3, $4, Node(N(INNER_TO), N(STEP))); }
  | bitwise_expression to_word bitwise_expression INNER_STEP expression  /* 814 */
        { $$ = Node($1, $3, $5, Node(N(TO), N(INNER_STEP))); }
  | bitwise_expression INNER_TO bitwise_expression INNER_STEP expression  /* 815 */
        { $$ = Node($1, $3, $5, Node(N(INNER_TO), N(INNER_STEP))); }
    ;
for_step:
    %empty  /* 816 */
        { $$ = Empty(); }
  | NOT expression  /* 817 */
        { $$ = $2; }
  | BY expression  /* 818 */
        { $$ = $2; }
  | STEP expression  /* 819 */
        { $$ = $2; }
    ;
opt_for_all_filter:
    %empty  /* 820 */
        { $$ = Empty(); }
  | for_all_filter  /* 821 */
        { $$ = $1; }
    ;
for_all_filter:
    filter_on  /* 822 */
        { $$ = Node($1, Empty()); }
  | filter_on filter_condition  /* 823 */
        { $$ = Node($1, $2); }
  | filter_condition  /* 824 */
        { $$ = Node(Empty(), $1); }
  | filter_condition filter_on  /* 825 */
        { $$ = Node($2, $1); }
    ;
filter_on:
    ON { P->m_bAfterFor = 0; } expression  /* 827 */
        { $$ = $3; }
    ;
filter_condition:
    AVEC { P->m_bAfterFor = 0; } expression  /* 829 */
        { $$ = $3; }
  | WHERE { P->m_bAfterFor = 0; } expression  /* 831 */
        { $$ = $3; }
    ;
for_each_filter_cjk:
    %empty  /* 832 */
        { $$ = Empty(); }
  | SWITCH expression  /* 833 */
        { $$ = Node($2, Empty()); }
  | AVEC expression  /* 834 */
        { $$ = Node(Empty(), $2); }
  | SWITCH expression AVEC expression  /* 835 */
        { $$ = Node($2, $4); }
    ;
if_statement:
    IF expression { PushBlock(@1, 2); } if_then_part  /* 837 */
        { $$ = Node(At(N(IF), @1), $2, $4); PopBlock(); }
  | IF_CJK expression { PushBlock(@1, 2); } if_body  /* 839 */
        { $$ = Node(At(N(IF), @1), $2, $4); PopBlock(); }
    ;
if_body:
    then_word inline_statements  /* 840 */
        { $$ = Node(At(N(SINGLE_LINE_BODY), @1), $2, Empty(), nullptr); PopBlock(); }
  | then_word inline_statements else_clause  /* 841 */
        { $$ = Node(At(N(SINGLE_LINE_BODY), @1), $2, $3, nullptr); PopBlock(); }
  | then_word line_end block_statements END  /* 842 */
        { $$ = Node(At(N(BLOCK), @1), $3, Empty(), At(N(END), @4)); PopBlock(); }
  | then_word line_end block_statements else_clause  /* 843 */
        { $$ = Node(At(N(THEN), @1), $3, $4, nullptr); PopBlock(); }
  | line_end block_statements END  /* 844 */
        { $$ = Node(At(N(BLOCK), @1), $2, Empty(), At(N(END), @3)); }
  | line_end block_statements else_clause  /* 845 */
        { $$ = Node(At(N(THEN), @1), $2, $3, nullptr); }
    ;
if_then_part:
    if_body  /* 846 */
        { $$ = $1; }
  | inline_statements  /* 847 */
        { $$ = Node(At(N(SINGLE_LINE_BODY), @1), $1, Empty(), nullptr); }
  | inline_statements else_clause  /* 848 */
        { $$ = Node(At(N(SINGLE_LINE_BODY), @1), $1, $2, nullptr); }
    ;
then_word:
    THEN  /* 849 */
        { $$ = $1; PushBlock(8); }
  | COMMA THEN  /* 850 */
        { $$ = $1; PushBlock(8); }
    ;
else_clause:
    ELSE inline_statements  /* 851 */
        { $$ = Node(At(N(ELSE), @1), $2, nullptr); }
  | ELSE { PushBlock(@1, 9); } line_end block_statements END  /* 853 */
        { $$ = Node(At(N(ELSE), @1), $4, At(N(ELSE), @5)); PopBlock(); }
  | ELSE IF { PushBlock(@1, 2); } expression if_then_part  /* 855 */
        { $$ = Node(At(N(ELSE_IF), @1), $4, $5); PopBlock(); }
  | ELSE IF_CJK { PushBlock(@1, 2); } expression if_body  /* 857 */
        { $$ = Node(At(N(ELSE_IF), @1), $4, $5); PopBlock(); }
    ;
target_if_statement:
    PP_IF { P->m_bTargetContext = 1; } TARGET EQUAL target_value { TakeTargetValue($5); } line_end statements target_else_if PP_END  /* 860 */
        { $$ = Node(At(N(PP_IF), @1), Node(At(N(TARGET), @3), $5), Node(At(N(PP_END), @10), $8), $9); P->m_bTargetContext = 0; P->m_dwTargetValue = 0; }
    ;
target_else_if:
    %empty  /* 861 */
        { $$ = nullptr; }
  | PP_ELSEIF { P->m_bTargetContext = 1; } TARGET EQUAL target_value { TakeTargetValue($5); } line_end statements target_else_if  /* 864 */
        { $$ = Node(At(N(PP_ELSEIF), @1), Node(At(N(TARGET), @3), $5), Node(At(N(PP_END), @1), $8), $9); }
    ;
target_value:
    integer_constant  /* 865 */
        { $$ = $1; }
    ;
action_block_statement:
    PP_ACTION EQUAL string_constant line_end statements PP_END  /* 866 */
        { $$ = Node(At(N(PP_ACTION), @1), $3, $5); }
    ;
expression_list:
    expression COMMA opt_line_break expression_list  /* 867 */
        { $$ = Node($1, $4); }
  | expression  /* 868 */
        { $$ = Node($1, Empty()); }
    ;
opt_article:
    %empty  /* 869 */
        {}
  | A_AN  /* 870 */
        { $$ = $1; }
  | TO  /* 871 */
        { $$ = $1; }
    ;
path:
    LBRACE expression brace_tail opt_path_operations  /* 872 */
        { $$ = Node(At(N(LBRACE), @1), Node($2, $3), $4); }
  | OBJECT opt_path_operations  /* 873 */
        { $$ = Node(At(N(OBJECT), @1), $2); }
  | path_head opt_path_operations  /* 874 */
        { $$ = Node(N(PATH_ELEMENT), $1, $2); }
    ;
path_value:
    path  /* 875 */
        { $$ = $1; }
  | EMBEDDED_VALUE  /* 876 */
        { $$ = Node(At(N(EMBEDDED_VALUE), @1), $1); }
    ;
target:
    path_value  /* 877 */
        { $$ = $1; }
  | string_name opt_path_operations  /* 878 */
        { $$ = Node(N(PATH_ELEMENT), Node(N(IDENTIFIER), $1, Empty()), $2); }
    ;
type_name_path:
    path_head type_path_operations  /* 879 */
        { $$ = Node(N(PATH_ELEMENT), $1, $2); }
  | string_name type_path_operations  /* 880 */
        { $$ = Node(N(PATH_ELEMENT), Node(N(IDENTIFIER), $1, Empty()), $2); }
    ;
opt_target:
    %empty  /* 881 */
        { $$ = nullptr; }
  | target  /* 882 */
        { $$ = $1; }
    ;
brace_tail:
    RBRACE  /* 883 */
        { $$ = Empty(); }
  | COMMA expression RBRACE  /* 884 */
        { $$ = $2; }
    ;
path_head:
    identifier  /* 885 */
        { $$ = Node(At(N(IDENTIFIER), @1), $1, Empty()); }
  | QUOTED_TEXT  /* 886 */
        { $$ = Node(At(N(QUOTED_TEXT), @1), $1, Empty()); }
  | colon_name  /* 887 */
        { $$ = $1; }
    ;
opt_path_operations:
    %empty  /* 888 */
        { $$ = Empty(); }
  | path_operations  /* 889 */
        { $$ = $1; }
    ;
type_path_operations:
    %empty  /* 890 */
        { $$ = Empty(); }
  | DOT { P->m_bKeywordsOn = 0; } type_dot_member  /* 892 */
        { $$ = $3; }
  | colon_name type_path_operations  /* 893 */
        { $$ = Node(N(QUALIFIER), $1, $2); }
  | LPAREN opt_arguments RPAREN type_path_operations  /* 894 */
        { $$ = Node(At(N(LPAREN), @1), $2, $4); }
  | LBRACKET index_list RBRACKET type_path_operations  /* 895 */
        { $$ = Node(At(N(LBRACKET), @1), $2, $4); }
  | VARIABLE type_path_operations  /* 896 */
        { $$ = Node(At(N(VARIABLE), @1), nullptr, $2); }
    ;
path_operations:
    DOT { P->m_bKeywordsOn = 0; } dot_member  /* 898 */
        { $$ = $3; }
  | DOT_DOT { P->m_bKeywordsOn = 0; } dot_dot_member  /* 900 */
        { $$ = $3; }
  | SHIFT_RIGHT { P->m_bKeywordsOn = 0; } shift_right_member  /* 902 */
        { $$ = $3; }
  | colon_name opt_path_operations  /* 903 */
        { $$ = Node(N(QUALIFIER), $1, $2); }
  | LPAREN opt_arguments RPAREN opt_path_operations  /* 904 */
        { $$ = Node(At(N(LPAREN), @1), $2, $4); }
  | LBRACKET index_list RBRACKET opt_path_operations  /* 905 */
        { $$ = Node(At(N(LBRACKET), @1), $2, $4); }
  | DOUBLE_LBRACKET double_bracket_index RBRACKET RBRACKET opt_path_operations  /* 906 */
        { $$ = Node(At(N(DOUBLE_LBRACKET), @1), $2, $5); }
  | SHIFT_LEFT attribute_list SHIFT_RIGHT opt_path_operations  /* 907 */
        { $$ = Node(At(N(SHIFT_LEFT), @1), $2, $4); }
    ;
index_list:
    expression_list  /* 908 */
        { $$ = $1; }
  | expression ON expression  /* 909 */
        { $$ = Node(N(ON), $1, $3); }
  | expression to_word expression  /* 910 */
        { $$ = Node(N(TO), $1, $3); }
  | expression to_word  /* 911 */
        { $$ = Node(N(TO), $1, Empty()); }
  | to_word expression  /* 912 */
        { $$ = Node(N(TO), Empty(), $2); }
    ;
dot_dot_member:
    name { P->m_bKeywordsOn = 1; } opt_path_operations  /* 914 */
        { $$ = Node(N(DOT_DOT), $1, $3); }
  | string_name { P->m_bKeywordsOn = 1; } opt_path_operations  /* 916 */
        { $$ = Node(N(DOT_DOT), $1, $3); }
    ;
shift_right_member:
    name { P->m_bKeywordsOn = 1; } opt_path_operations  /* 918 */
        { $$ = Node(N(SHIFT_RIGHT), $1, $3); }
  | string_name { P->m_bKeywordsOn = 1; } opt_path_operations  /* 920 */
        { $$ = Node(N(SHIFT_RIGHT), $1, $3); }
    ;
dot_member:
    name { P->m_bKeywordsOn = 1; } opt_path_operations  /* 922 */
        { $$ = Node(N(DOT), $1, $3); }
  | string_name { P->m_bKeywordsOn = 1; } opt_path_operations  /* 924 */
        { $$ = Node(N(DOT), $1, $3); }
    ;
type_dot_member:
    name { P->m_bKeywordsOn = 1; } type_path_operations  /* 926 */
        { $$ = Node(N(DOT), $1, $3); }
  | string_name { P->m_bKeywordsOn = 1; } type_path_operations  /* 928 */
        { $$ = Node(N(DOT), $1, $3); }
    ;
colon_name:
    COLON_NAME  /* 929 */
        { $$ = Node(At(N(COLON_NAME), @1), Empty(), $1); }
  | DOUBLE_COLON_NAME  /* 930 */
        { $$ = Node(At(N(DOUBLE_COLON_NAME), @1), Empty(), $1); }
    ;
double_bracket_index:
    expression  /* 931 */
        { $$ = Node(N(SUBSTRING_INDEX), $1, Empty()); }
  | expression ON expression  /* 932 */
        { $$ = Node(N(ON), $1, $3); }
  | expression LENGTH_IS_CJK expression  /* 933 */
        { $$ = Node(N(ON), $1, $3); }
  | expression to_word expression  /* 934 */
        { $$ = Node(N(TO), $1, $3); }
  | expression to_word  /* 935 */
        { $$ = Node(N(TO), $1, Empty()); }
  | to_word expression  /* 936 */
        { $$ = Node(N(TO), Empty(), $2); }
    ;
opt_arguments:
    %empty  /* 937 */
        { $$ = Empty(); }
  | arguments  /* 938 */
        { $$ = $1; }
    ;
arguments:
    argument COMMA opt_line_break arguments  /* 939 */
        { $$ = Node($1, $4); }
  | argument  /* 940 */
        { $$ = Node($1, Empty()); }
    ;
two_or_more_arguments:
    argument COMMA opt_line_break arguments  /* 941 */
        { $$ = Node($1, $4); }
    ;
argument:
    expression  /* 942 */
        { $$ = $1; }
  | allocation  /* 943 */
        { $$ = $1; }
    ;
expression:
    logical_expression  /* 944 */
        { $$ = $1; }
  | logical_expression QUESTION expression ELSE expression  /* 945 */
        { $$ = Node(At(N(QUESTION), @1), $1, $3, $5); }
  | SWITCH LPAREN expression choice_separator array_literal_items opt_choice_default RPAREN  /* 946 */
        { $$ = Node(At(N(SWITCH), @1), $3, $5, $6); }
    ;
choice_separator:
    COMMA opt_line_break  /* 947 */
        { $$ = $1; }
  | THEN opt_line_break  /* 948 */
        { $$ = $1; }
    ;
opt_choice_default:
    %empty  /* 949 */
        { $$ = nullptr; }
  | ELSE expression opt_line_break  /* 950 */
        { $$ = $2; }
    ;
size_expression:
    bitwise_expression  /* 951 */
        { $$ = $1; }
    ;
logical_expression:
    logical_expression logical_operator opt_line_break comparison  /* 952 */
        { $$ = Node($2, $1, $4); }
  | comparison  /* 953 */
        { $$ = $1; }
    ;
comparison:
    NOT comparison  /* 954 */
        { $$ = Node(N(NOT), $2); }
  | bitwise_expression  /* 955 */
        { $$ = $1; }
  | bitwise_expression comparison_operator bitwise_expression  /* 956 */
        { $$ = Node($2, $1, $3, Empty()); }
  | bitwise_expression NOT comparison_operator bitwise_expression  /* 957 */
        { $$ = Node(N(NOT), At(Node($3, $1, $4, Empty()), @1)); }
  | bitwise_expression LEFT_ARROW bitwise_expression  /* 958 */
        { $$ = Node(At(N(LESS), @2), $1, At(Node(N(UNARY_MINUS), $3), @3), Empty()); }
  | bitwise_expression comparison_operator bitwise_expression comparison_operator bitwise_expression  /* 959 */
        { $$ = Node(At(N(CHAINED_COMPARISON), @1), Node($2, $4), Node($1, $3, $5)); }
  | bitwise_expression LEFT_ARROW bitwise_expression comparison_operator bitwise_expression  /* 960 */
        { $$ = Node(At(N(CHAINED_COMPARISON), @1), Node(At(N(LESS), @2), $4), Node($1, At(Node(N(UNARY_MINUS), $3), @3), $5)); }
  | bitwise_expression comparison_operator bitwise_expression LEFT_ARROW bitwise_expression  /* 961 */
        { $$ = Node(At(N(CHAINED_COMPARISON), @1), Node($2, At(N(LESS), @4)), Node($1, $3, At(Node(N(UNARY_MINUS), $5), @5))); }
  | bitwise_expression LEFT_ARROW bitwise_expression LEFT_ARROW bitwise_expression  /* 962 */
        { $$ = Node(At(N(CHAINED_COMPARISON), @1), Node(At(N(LESS), @2), At(N(LESS), @4)), Node($1, At(Node(N(UNARY_MINUS), $3), @3), At(Node(N(UNARY_MINUS), $5), @5))); }
  | bitwise_expression comparison_operator bitwise_expression to_word bitwise_expression  /* 963 */
        { $$ = Node(At(N(CHAINED_COMPARISON_OP), @3), $2, Node(At(N(CHAINED_COMPARISON), @1), Node(N(LESS_EQUAL), N(LESS_EQUAL)), Node($3, $1, $5))); }
  | bitwise_expression LEFT_ARROW bitwise_expression to_word bitwise_expression  /* 964 */
        { $$ = Node(At(N(CHAINED_COMPARISON_OP), @3), At(N(LESS), @2), Node(At(N(CHAINED_COMPARISON), @1), Node(N(LESS_EQUAL), N(LESS_EQUAL)), Node(At(Node(N(UNARY_MINUS), $3), @3), $1, $5))); }
  | bitwise_expression IN LPAREN expression_list RPAREN  /* 965 */
        { $$ = Node(At(N(IN), @2), $1, $4); }
  | bitwise_expression INNER_IN LPAREN expression_list RPAREN  /* 966 */
        { $$ = Node(At(N(INNER_IN), @2), $1, $4); }
  | bitwise_expression IS target  /* 967 */
        { $$ = Node(At(N(IS), @2), $1, $3); }
  | bitwise_expression IS_CJK target  /* 968 */
        { $$ = Node(At(N(IS), @2), $1, $3); }
    ;
bitwise_expression:
    bitwise_expression bitwise_operator opt_line_break shift_expression  /* 969 */
        { $$ = Node($2, $1, $4); }
  | shift_expression  /* 970 */
        { $$ = $1; }
    ;
shift_expression:
    shift_expression shift_operator opt_line_break additive_expression  /* 971 */
        { $$ = Node($2, $1, $4); }
  | additive_expression  /* 972 */
        { $$ = $1; }
    ;
additive_expression:
    additive_expression additive_operator opt_line_break multiplicative_expression  /* 973 */
        { $$ = Node($2, $1, $4); if (TakePlusContinuation() == 1) SetOperatorPoint($2); }
  | additive_expression PLUS LBRACKET expression RBRACKET  /* 974 */
        { $$ = Node(At(N(RBRACKET), @2), $1, $4); }
  | additive_expression PLUS LBRACKET expression RBRACKET PLUS multiplicative_expression  /* 975 */
        { $$ = Node(At(N(LBRACKET), @2), $1, $4, $7); }
  | multiplicative_expression  /* 976 */
        { $$ = $1; }
  | additive_expression MINUS BYTE  /* 977 */
        { $$ = Node(N(BYTE), $1); }
    ;
multiplicative_expression:
    multiplicative_expression multiplicative_operator opt_line_break power_expression  /* 978 */
        { $$ = Node($2, $1, $4); }
  | power_expression  /* 979 */
        { $$ = $1; }
    ;
power_expression:
    power_expression CARET opt_line_break unary_expression  /* 980 */
        { $$ = Node(At(N(CARET), @2), $1, $4); }
  | unary_expression  /* 981 */
        { $$ = $1; }
    ;
unary_expression:
    sign power_expression  /* 982 */
        { $$ = Node($1, $2); }
  | primary  /* 983 */
        { $$ = Node(N(OPERAND), $1); }
  | TILDE unary_expression  /* 984 */
        { $$ = Node(At(N(TILDE), @1), $2); }
    ;
bitwise_operator:
    AMPERSAND  /* 985 */
        { $$ = At(N(AMPERSAND), @1); }
  | AMPERSAND_ALT  /* 986 */
        { $$ = At(N(AMPERSAND), @1); }
  | BAR  /* 987 */
        { $$ = At(N(BAR), @1); }
  | DOUBLE_BAR  /* 988 */
        { $$ = At(N(DOUBLE_BAR), @1); }
    ;
shift_operator:
    BIT_LEFT_SHIFT  /* 989 */
        { $$ = At(N(BIT_LEFT_SHIFT), @1); }
  | BIT_RIGHT_SHIFT  /* 990 */
        { $$ = At(N(BIT_RIGHT_SHIFT), @1); }
    ;
logical_operator:
    AND  /* 991 */
        { $$ = At(N(AND), @1); }
  | OR  /* 992 */
        { $$ = At(N(OR), @1); }
  | INNER_AND  /* 993 */
        { $$ = At(N(INNER_AND), @1); }
  | INNER_OR  /* 994 */
        { $$ = At(N(INNER_OR), @1); }
    ;
comparison_operator:
    EQUAL  /* 995 */
        { $$ = At(N(EQUAL), @1); }
  | EQUAL_CJK  /* 996 */
        { $$ = At(N(EQUAL), @1); }
  | NOT_EQUAL  /* 997 */
        { $$ = At(N(NOT_EQUAL), @1); }
  | NOT_EQUAL_CJK  /* 998 */
        { $$ = At(N(NOT_EQUAL), @1); }
  | LESS  /* 999 */
        { $$ = At(N(LESS), @1); }
  | LESS_CJK  /* 1000 */
        { $$ = At(N(LESS), @1); }
  | GREATER  /* 1001 */
        { $$ = At(N(GREATER), @1); }
  | GREATER_CJK  /* 1002 */
        { $$ = At(N(GREATER), @1); }
  | LESS_EQUAL  /* 1003 */
        { $$ = At(N(LESS_EQUAL), @1); }
  | LESS_EQUAL_CJK  /* 1004 */
        { $$ = At(N(LESS_EQUAL), @1); }
  | GREATER_EQUAL  /* 1005 */
        { $$ = At(N(GREATER_EQUAL), @1); }
  | GREATER_EQUAL_CJK  /* 1006 */
        { $$ = At(N(GREATER_EQUAL), @1); }
  | TILDE_EQUAL  /* 1007 */
        { $$ = At(N(TILDE_EQUAL), @1); }
  | TILDE_EQUAL_CJK  /* 1008 */
        { $$ = At(N(TILDE_EQUAL), @1); }
  | DOUBLE_TILDE  /* 1009 */
        { $$ = At(N(DOUBLE_TILDE), @1); }
  | DOUBLE_TILDE_CJK  /* 1010 */
        { $$ = At(N(DOUBLE_TILDE), @1); }
  | LBRACKET_EQUAL  /* 1011 */
        { $$ = At(N(LBRACKET_EQUAL), @1); }
  | STARTS_WITH_CJK  /* 1012 */
        { $$ = At(N(LBRACKET_EQUAL), @1); }
  | LBRACKET_TILDE  /* 1013 */
        { $$ = At(N(LBRACKET_TILDE), @1); }
  | TILDE_STARTS_WITH_CJK  /* 1014 */
        { $$ = At(N(LBRACKET_TILDE), @1); }
  | LBRACKET_DOUBLE_TILDE  /* 1015 */
        { $$ = At(N(LBRACKET_DOUBLE_TILDE), @1); }
  | DOUBLE_TILDE_STARTS_WITH_CJK  /* 1016 */
        { $$ = At(N(LBRACKET_DOUBLE_TILDE), @1); }
    ;
multiplicative_operator:
    STAR  /* 1017 */
        { $$ = At(N(STAR), @1); }
  | SLASH  /* 1018 */
        { $$ = At(N(SLASH), @1); }
  | MODULO  /* 1019 */
        { $$ = At(N(MODULO), @1); }
    ;
additive_operator:
    PLUS  /* 1020 */
        { $$ = At(N(PLUS), @1); }
  | MINUS  /* 1021 */
        { $$ = At(N(MINUS), @1); }
    ;
sign:
    PLUS  /* 1022 */
        { $$ = At(N(UNARY_PLUS), @1); }
  | MINUS  /* 1023 */
        { $$ = At(N(UNARY_MINUS), @1); }
    ;
primary:
    numeric_constant  /* 1024 */
        { $$ = Node(N(CONSTANT), $1); }
  | string_constant  /* 1025 */
        { $$ = Node(N(CONSTANT), $1); }
  | text_block  /* 1026 */
        { $$ = Node(N(TEXT_BLOCK_LINE), $1); }
  | string_constant path_operations  /* 1027 */
        { $$ = Node(N(PATH_ELEMENT), At(Node(N(CONSTANT), $1, $2), @1)); }
  | path  /* 1028 */
        { $$ = Node(N(PATH_ELEMENT), $1); }
  | AMPERSAND target  /* 1029 */
        { $$ = Node(At(N(AMPERSAND), @1), $2); }
  | MODULO LPAREN expression COMMA opt_line_break expression RPAREN  /* 1030 */
        { $$ = Node(At(N(MODULO), @1), $3, $6); }
  | BIT_LEFT_SHIFT LPAREN expression COMMA opt_line_break expression RPAREN  /* 1031 */
        { $$ = Node(At(N(BIT_LEFT_SHIFT), @1), $3, $6); }
  | BIT_RIGHT_SHIFT LPAREN expression COMMA opt_line_break expression RPAREN  /* 1032 */
        { $$ = Node(At(N(BIT_RIGHT_SHIFT), @1), $3, $6); }
  | LPAREN expression RPAREN  /* 1033 */
        { $$ = Node(N(LPAREN), $2); }
  | LBRACKET array_literal_items RBRACKET  /* 1034 */
        { $$ = Node(N(RPAREN), $2); }
  | DOUBLE_LBRACKET array_literal_items RBRACKET array_literal_tail RBRACKET  /* 1035 */
        { $$ = Node(N(RPAREN), Node(Node(N(OPERAND), At(Node(N(RPAREN), $2), @1)), $4)); }
  | EMBEDDED_VALUE  /* 1036 */
        { $$ = Node(At(N(EMBEDDED_VALUE), @1), $1); }
  | STAR  /* 1037 */
        { $$ = Node(At(N(STAR), @1), nullptr); }
  | RETURN  /* 1038 */
        { $$ = Node(At(N(RETURN), @1), nullptr); }
  | IS_CJK  /* 1039 */
        { $$ = Node(N(CONSTANT), C(MakeIntegerValue(1))); }
    ;
array_literal_tail:
    opt_line_break  /* 1040 */
        { $$ = Empty(); }
  | COMMA opt_line_break  /* 1041 */
        { $$ = Empty(); }
  | COMMA opt_line_break array_literal_items  /* 1042 */
        { $$ = $3; }
    ;
array_literal_items:
    value COMMA opt_line_break array_literal_items  /* 1043 */
        { $$ = Node($1, $4); }
  | value COMMA opt_line_break  /* 1044 */
        { $$ = Node($1, Empty()); }
  | value opt_line_break  /* 1045 */
        { $$ = Node($1, Empty()); }
    ;
string_constant:
    STRING  /* 1046 */
        { $$ = C(MakeStringValue($1, 0)); }
  | TYPOGRAPHIC_STRING  /* 1047 */
        { $$ = C(MakeStringValue($1, 1)); }
    ;
text_block:
    UNTERMINATED_TEXT_BLOCK  /* 1048 */
        { $$ = C(MakeTextBlockLineValue($1)); }
  | TEXT_BLOCK_START text_block_lines TEXT_BLOCK_END  /* 1049 */
        { $$ = $2; }
    ;
text_block_lines:
    %empty  /* 1050 */
        { $$ = nullptr; }
  | text_block_lines TEXT_BLOCK_LINE  /* 1051 */
        { $$ = Node(C(MakeTextBlockLineValue($2)), $1); }
    ;
identifier:
    IDENTIFIER  /* 1052 */
        { $$ = $1; }
  | IDENTIFIER_ALT  /* 1053 */
        { $$ = $1; }
    ;
string_name:
    STRING  /* 1054 */
        { $$ = T($1, 4); }
  | TYPOGRAPHIC_STRING  /* 1055 */
        { $$ = T($1, 8); }
    ;
name:
    identifier  /* 1056 */
        { $$ = $1; }
  | QUOTED_TEXT  /* 1057 */
        { $$ = $1; }
    ;
procedure_name:
    IDENTIFIER DOUBLE_COLON_NAME  /* 1058 */
        { $$ = Node($2, $1); }
  | QUOTED_TEXT DOUBLE_COLON_NAME  /* 1059 */
        { $$ = Node($2, $1); }
  | simple_procedure_name  /* 1060 */
        { $$ = Node($1, Empty()); }
    ;
simple_procedure_name:
    IDENTIFIER  /* 1061 */
        { $$ = $1; }
  | QUOTED_TEXT  /* 1062 */
        { $$ = $1; }
  | string_name  /* 1063 */
        { $$ = $1; }
  | CONSTRUCTOR  /* 1064 */
        { $$ = N(CONSTRUCTOR); }
  | DESTRUCTOR  /* 1065 */
        { $$ = N(DESTRUCTOR); }
    ;
integer_constant:
    INTEGER  /* 1066 */
        { $$ = C(ParseDecimalInteger($1)); }
  | CHINESE_NUMBER  /* 1067 */
        { $$ = C(ParseChineseNumber($1)); }
    ;
numeric_constant:
    INTEGER  /* 1068 */
        { $$ = C(ParseDecimalInteger($1)); }
  | CHINESE_NUMBER  /* 1069 */
        { $$ = C(ParseChineseNumber($1)); }
  | HEX_INTEGER  /* 1070 */
        { $$ = C(ParseHexInteger($1)); }
  | INTEGER_C  /* 1071 */
        { $$ = C(ParseCharacterCode($1)); }
  | INTEGER_CX  /* 1072 */
        { $$ = C(ParseHexCharacterCode($1)); }
  | INTEGER_M  /* 1073 */
        { $$ = C(ParseCurrencyConstant($1)); }
  | REAL_EXP  /* 1074 */
        { $$ = C(ParseRealWithExponent($1)); }
  | REAL_R  /* 1075 */
        { $$ = C(ParseRealR($1)); }
  | REAL  /* 1076 */
        { $$ = MakeRealConstantNode($1); }
  | INTEGER_N  /* 1077 */
        { $$ = C(ParseNumericConstant($1)); }
    ;
value:
    expression  /* 1078 */
        { $$ = $1; }
  | allocation  /* 1079 */
        { $$ = $1; }
    ;
allocation:
    NEW opt_article allocation_target  /* 1080 */
        { $$ = Node(N(NEW), $3); }
    ;
allocation_target:
    opt_object_word name opt_call_arguments  /* 1081 */
        { $$ = Node(N(DYNAMIC), Node(N(IDENTIFIER), $2), $3); }
  | opt_object_word name DOUBLE_COLON_NAME  /* 1082 */
        { $$ = Node(At(N(DOUBLE_COLON_NAME), @2), Node(N(IDENTIFIER), $2), $3); }
  | opt_object_word member_name DOT name opt_call_arguments  /* 1083 */
        { $$ = Node(N(DYNAMIC), Node(N(IDENTIFIER), $4), $5, $2); }
  | opt_object_word string_name opt_call_arguments  /* 1084 */
        { $$ = Node(N(NAMED_ALLOCATION), Node(N(IDENTIFIER), $2), $3); }
  | opt_object_word LPAREN expression RPAREN opt_call_arguments  /* 1085 */
        { $$ = Node(At(N(LPAREN), @2), $3, $5); }
  | opt_object_word AUTOMATION expression  /* 1086 */
        { $$ = Node(At(N(AUTOMATION), @2), $3); }
  | ARRAY DYNAMIC opt_angle_annotation sized_array_of_clause  /* 1087 */
        { $$ = Node(At(N(ARRAY), @1), $4, $3); }
  | DYNAMIC ARRAY opt_angle_annotation sized_array_of_clause  /* 1088 */
        { $$ = Node(At(N(ARRAY), @1), $4, $3); }
  | ARRAY opt_angle_annotation sized_array_of_clause  /* 1089 */
        { $$ = Node(At(N(ARRAY), @1), $3, $2); }
    ;
opt_object_word:
    %empty  /* 1090 */
        {}
  | OBJECT  /* 1091 */
        { $$ = $1; }
    ;
opt_call_arguments:
    %empty  /* 1092 */
        { $$ = Empty(); }
  | LPAREN opt_arguments RPAREN  /* 1093 */
        { $$ = $2; }
    ;
opt_annotation:
    %empty  /* 1094 */
        { $$ = nullptr; }
  | comma_annotation  /* 1095 */
        { $$ = $1; }
  | angle_annotation  /* 1096 */
        { $$ = $1; }
    ;
annotation:
    comma_annotation  /* 1097 */
        { $$ = $1; }
  | angle_annotation  /* 1098 */
        { $$ = $1; }
    ;
comma_annotation:
    COMMA opt_line_break attribute_list  /* 1099 */
        { $$ = $3; }
    ;
opt_comma_annotation:
    %empty  /* 1100 */
        { $$ = nullptr; }
  | comma_annotation  /* 1101 */
        { $$ = $1; }
    ;
opt_angle_annotation:
    %empty  /* 1102 */
        { $$ = nullptr; }
  | angle_annotation  /* 1103 */
        { $$ = $1; }
    ;
angle_annotation:
    LESS attribute_list GREATER  /* 1104 */
        { $$ = $2; }
    ;
named_annotation:
    LESS attribute_list GREATER  /* 1105 */
        { $$ = Node(At(N(LESS), @1), nullptr, nullptr, $2); }
  | LESS name COLON attribute_list GREATER  /* 1106 */
        { $$ = Node(At(N(IDENTIFIER), @1), $2, nullptr, $4); }
  | LESS name COLON_NAME opt_attribute_argument opt_more_attributes GREATER  /* 1107 */
        { $$ = Node(At(N(IDENTIFIER), @1), $2, At(Node(Node($3, EmptyTextNode()), $4), @3), $5); }
  | LESS name COLON_NAME DOT name opt_attribute_argument opt_more_attributes GREATER  /* 1108 */
        { $$ = Node(At(N(IDENTIFIER), @1), $2, At(Node(Node($5, $3), $6), @3), $7); }
    ;
opt_more_attributes:
    %empty  /* 1109 */
        { $$ = nullptr; }
  | COMMA opt_line_break attribute_list  /* 1110 */
        { $$ = $3; }
    ;
attribute_list:
    attribute  /* 1111 */
        { $$ = Node($1, nullptr); }
  | attribute COMMA opt_line_break attribute_list  /* 1112 */
        { $$ = Node($1, $4); }
    ;
opt_attribute_argument:
    %empty  /* 1113 */
        { $$ = Node(nullptr, nullptr); }
  | EQUAL attribute_argument  /* 1114 */
        { $$ = Node(nullptr, At(Node($2, nullptr), @2)); }
  | LPAREN attribute_arguments RPAREN  /* 1115 */
        { $$ = Node(nullptr, $2); }
  | attribute_words  /* 1116 */
        { $$ = Node($1, nullptr); }
  | attribute_words EQUAL attribute_argument  /* 1117 */
        { $$ = Node($1, At(Node($3, nullptr), @3)); }
  | attribute_words LPAREN attribute_arguments RPAREN  /* 1118 */
        { $$ = Node($1, $3); }
    ;
attribute:
    attribute_words  /* 1119 */
        { $$ = Node($1, nullptr); }
  | attribute_words EQUAL attribute_argument  /* 1120 */
        { $$ = Node($1, At(Node($3, nullptr), @3)); }
  | attribute_words LPAREN attribute_arguments RPAREN  /* 1121 */
        { $$ = Node($1, $3); }
    ;
attribute_words:
    attribute_word  /* 1122 */
        { $$ = Node($1, nullptr); }
  | attribute_word attribute_words  /* 1123 */
        { $$ = Node($1, $2); }
    ;
attribute_word:
    name  /* 1124 */
        { $$ = Node($1, EmptyTextNode()); }
  | DESTRUCTOR  /* 1125 */
        { $$ = Node(DestructorNameNode(), EmptyTextNode()); }
  | name DOT name  /* 1126 */
        { $$ = Node($3, $1); }
    ;
attribute_arguments:
    attribute_argument  /* 1127 */
        { $$ = Node($1, nullptr); }
  | attribute_argument COMMA attribute_arguments  /* 1128 */
        { $$ = Node($1, $3); }
    ;
attribute_argument:
    string_constant  /* 1129 */
        { $$ = Node($1, nullptr); }
  | numeric_constant  /* 1130 */
        { $$ = Node($1, nullptr); }
  | name attribute_path_tail  /* 1131 */
        { $$ = Node($1, $2); }
    ;
attribute_path_tail:
    %empty  /* 1132 */
        { $$ = nullptr; }
  | DOT { P->m_bKeywordsOn = 0; } name { P->m_bKeywordsOn = 1; } attribute_path_tail  /* 1135 */
        { $$ = Node(At(N(DOT), @1), $3, $5); }
    ;
