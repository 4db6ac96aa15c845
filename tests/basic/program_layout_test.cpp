// Record layouts read out of small BASIC programs written for each construct: the views found,
// their record lengths and layouts, and the notes on what could not be resolved.
#include "msbin/basic/program_layout.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "msbin/basic/crunch.hpp"
#include "msbin/layout.hpp"

namespace {

using msbin::basic::find_layouts;
using msbin::basic::program_layouts;
using msbin::basic::program_line;
using msbin::basic::record_view;

// The lines of a program saved as text.
std::vector<program_line> split_program_text(std::string_view text) {
  // The cast is needed because string_view hands out char while the splitter takes unsigned bytes.
  // The length travels with the pointer, so a 0x1A or a zero byte inside the text does not cut it
  // short here; where the program ends is left to split_text.
  return msbin::basic::split_text(
      std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// One view a case expects. It is never compared field by field: shown() turns it into a line of
// text, and that line is compared with the one made from the view found.
struct expected_view {
  // The name expression as the program spells it, so a literal keeps its quotes ("\"X\"") and a
  // variable stays a variable (F$). What the expression folds to is tested apart, through the
  // names of a view.
  std::string file;
  // Empty stands for a length that could not be worked out, which shown() prints as ?. That
  // differs from a length of 0, which would print as 0.
  std::optional<std::size_t> record_length;
  std::string layout;
};

// Runs the reader on program text, with a map standing in for the disk: the key is the name in the
// $INCLUDE, the value the whole content of that file. The lookup is exact, so a key has to match
// the case in which the reader asks for the name. With the default empty map every include is
// reported as absent.
program_layouts layouts_of(const std::string& text,
                           const std::map<std::string, std::string>& includes = {}) {
  return find_layouts(split_program_text(text),
                      [&](const std::string& name) -> std::optional<std::string> {
                        const auto found = includes.find(name);
                        // An absent file has to be nullopt and not an empty string: an empty
                        // string would mean a file that was found and holds nothing, and the note
                        // about a missing include could not be tested.
                        if (found == includes.end()) return std::nullopt;
                        return found->second;
                      });
}

// Joins the notes on the whole program and then those of each view, one to a line. Tests search
// the result for a part of a note, so they hold whether the reader files the note under the
// program or under a view. It also serves as the message when an expectation fails.
std::string all_notes(const program_layouts& found) {
  std::string text;
  for (const std::string& n : found.notes) text += n + "\n";
  for (const record_view& v : found.views) {
    for (const std::string& n : v.notes) text += n + "\n";
  }
  return text;
}

// A view as one line: the file, the record length or ?, and the layout.
std::string shown(const std::string& file, std::optional<std::size_t> record_length,
                  const std::string& layout) {
  // The parentheses keep ?: from taking in the whole concatenation, since + binds tighter. Both
  // branches are std::string because the conditional needs one common type. For file "X" in
  // quotes, length 128 and layout a:s10,x118 the line is "X" 128 a:s10,x118 and a line end.
  return file + " " + (record_length ? std::to_string(*record_length) : std::string("?")) + " " +
         layout + "\n";
}

// Keeps the views in the order the reader gives them, so comparing two results this way also
// checks their number and order. No views at all gives an empty string.
std::string shown(const program_layouts& found) {
  std::string text;
  for (const record_view& v : found.views) text += shown(v.file, v.record_length, v.layout);
  return text;
}

// One program and the views it must give. The same entry serves two tests: one checks the views
// against the table, the other checks that the stored forms of the program agree with its text.
struct layout_case {
  // The behaviour the case protects, in words. It is given to SCOPED_TRACE, so a failure inside
  // the loop over the table names its case.
  const char* guards;
  // The source text with its own line ends. Whether its first line has a number decides if the
  // case is also run in tokenised and protected form.
  const char* program;
  // In the order the reader must return them; an empty list means that the program must give no
  // view at all.
  std::vector<expected_view> views;
};

// In a layout, names are in lower case without their type suffix, and xN covers N bytes no field
// claims. The first case shows the sum: s20, i2 and mbf4 take 20 + 2 + 4 = 26 bytes of a 64-byte
// record, which leaves x38. When adding a case, make the widths add up to the record length in the
// same way. Array elements placed by a loop carry their subscript, as in a_1, and fields cut out
// of a buffer with MID$ carry their position, as in b_3.
const layout_case layout_cases[] = {
    {"the issue's example: OPEN \"R\", types from MKS$ and CVI, the rest of the record xN",
     "10 OPEN \"R\",#1,\"STOCK.DAT\",64\n"
     "20 FIELD #1, 20 AS N$, 2 AS Q$, 4 AS P$\n"
     "30 LSET P$=MKS$(PRICE)\n"
     "40 Q=CVI(Q$):PRINT N$\n",
     {{"\"STOCK.DAT\"", 64, "n:s20,q:i2,p:mbf4,x38"}}},
    {"OPEN FOR RANDOM with LEN =, and every conversion function",
     "10 OPEN \"D.DAT\" FOR RANDOM AS #2 LEN = 34\n"
     "20 FIELD 2, 8 AS D$, 4 AS L$, 4 AS S$, 8 AS E$, 4 AS F$, 2 AS I$, 4 AS T$\n"
     "30 A=CVD(D$)+CVL(L$)+CVSMBF(S$)+CVDMBF(E$)\n"
     "40 LSET F$=MKS$(1):LSET I$=MKI$(2):LSET T$=MKL$(3)\n",
     {{"\"D.DAT\"", 34, "d:mbf8,l:i4,s:mbf4,e:mbf8,f:mbf4,i:i2,t:i4"}}},
    {"OPEN name AS n without LEN: 128 bytes",
     "10 OPEN \"X\" AS 3:FIELD 3, 10 AS A$\n",
     {{"\"X\"", 128, "a:s10,x118"}}},
    {"file number and length in variables, folded through assignments",
     "10 F=2:R=F*16+4\n"
     "20 OPEN \"R\",#F,\"V.DAT\",R\n"
     "30 FIELD #F, 4 AS A$\n",
     {{"\"V.DAT\"", 36, "a:s4,x32"}}},
    {"a computed name is given as written, and hex constants fold",
     "10 OPEN LEFT$(N$,8)+\".DAT\" AS 1 LEN=&H10\n"
     "20 FIELD 1, 16 AS R$\n",
     {{"LEFT$(N$,8)+\".DAT\"", 16, "r:s16"}}},
    {"one length per value a variable takes where the jump-free path does not fix it",
     "10 N=10:GOSUB 100\n"
     "20 N=20:GOSUB 100\n"
     "30 END\n"
     "100 OPEN \"W\" AS 1 LEN=N:FIELD 1, N AS W$:RETURN\n",
     {{"\"W\"", 10, "w:s10"}, {"\"W\"", 20, "w:s20"}}},
    {"the assignment just before the OPEN is the one that counts",
     "10 L=0:M=99\n"
     "20 L=4*2:OPEN \"P\" AS 1 LEN=L:FIELD 1, L AS P$\n",
     {{"\"P\"", 8, "p:s8"}}},
    {"an assignment under IF adds its value to the one before it",
     "10 L=10\n"
     "20 IF X THEN L=20\n"
     "30 OPEN \"C\" AS 1 LEN=L:FIELD 1, L AS C$\n",
     {{"\"C\"", 20, "c:s20"}, {"\"C\"", 10, "c:s10"}}},
    {"a line that is jumped to may see every assignment of the program",
     "10 L=10:GOTO 40\n"
     "30 L=30\n"
     "40 OPEN \"J\" AS 1 LEN=L:FIELD 1, L AS J$\n",
     {{"\"J\"", 10, "j:s10"}, {"\"J\"", 30, "j:s30"}}},
    {"a FIELD ahead of its OPEN in the text belongs to the OPEN after it",
     "10 GOTO 100\n"
     "20 FIELD #1, 2 AS K$:K=CVI(K$):RETURN\n"
     "100 OPEN \"A\" AS #1 LEN=2:GOSUB 20\n",
     {{"\"A\"", 2, "k:i2"}}},
    {"overlays: a dummy of the same name skips bytes; a whole-record buffer is its own view",
     "10 DEFSTR M\n"
     "20 OPEN \"L.DAT\" AS 1 LEN=64\n"
     "30 FIELD 1,64 AS MB\n"
     "40 FIELD 1, 6 AS MK\n"
     "50 FIELD 1, 6 AS ML, 2 AS ML\n"
     "60 FIELD 1, 8 AS MD, 50 AS MD\n"
     "70 PUT 1,CVI(ML):A(1)=CVD(MB):PRINT MK;MD\n",
     {{"\"L.DAT\"", 64, "mb:mbf8,x56"}, {"\"L.DAT\"", 64, "mk:s6,ml:i2,md:s50,x6"}}},
    {"a buffer's own conversions join the combined view: RSET MKI$(2573) is CR LF at the end",
     "10 OPEN \"C.DAT\" AS 1 LEN=32:FIELD 1,32 AS RB$\n"
     "20 FIELD 1, 10 AS A$, 20 AS B$\n"
     "30 RSET RB$=MKI$(2573):PRINT A$;B$\n",
     {{"\"C.DAT\"", 32, "a:s10,b:s20,crlf:i2"}}},
    {"FIELD statements that disagree: each a view, completed where the other fits",
     "10 OPEN \"T\" AS 1 LEN=42:FIELD 1,40 AS WF$,2 AS WC$\n"
     "20 FIELD 1,20 AS A$,20 AS B$\n"
     "30 X=CVI(WC$):PRINT WF$;A$;B$\n",
     {{"\"T\"", 42, "wf:s40,wc:i2"}, {"\"T\"", 42, "a:s20,b:s20,wc:i2"}}},
    {"the same file opened twice with the same FIELD gives one view",
     "10 OPEN \"S\" AS 1 LEN=4:FIELD 1,4 AS S$:X=CVS(S$):CLOSE\n"
     "20 OPEN \"S\" AS 1 LEN=4:FIELD 1,4 AS S$:LSET S$=MKS$(X):CLOSE\n",
     {{"\"S\"", 4, "s:mbf4"}}},
    {"one name with two record lengths: a view for each",
     "10 OPEN F$ AS 3 LEN=246:FIELD 3,246 AS SB$\n"
     "20 OPEN F$ AS 3 LEN=82:FIELD 3,82 AS SL$\n",
     {{"F$", 246, "sb:s246"}, {"F$", 82, "sl:s82"}}},
    {"CVI(MID$(B$,J)) over a FOR loop: a row of 2-byte integers",
     "10 OPEN \"F\" AS 1 LEN=8:FIELD 1, 8 AS B$\n"
     "20 FOR J=1 TO 8 STEP 2:W(J)=CVI(MID$(B$,J)):NEXT\n",
     {{"\"F\"", 8, "b_1:i2,b_3:i2,b_5:i2,b_7:i2"}}},
    {"MID$(L$,19)=MKI$(&HA0D) on a text field ends the record in CR LF",
     "10 OPEN \"P.TXT\" AS 2 LEN=20:FIELD 2, 20 AS L$\n"
     "20 LSET L$=T$:MID$(L$,19)=MKI$(&HA0D):PUT 2\n",
     {{"\"P.TXT\"", 20, "l:s18,crlf:i2"}}},
    {"a number put in the middle of a text field is not a field of its own",
     "10 OPEN \"M\" AS 1 LEN=20:FIELD 1, 20 AS W$\n"
     "20 LSET W$=R$:MID$(W$,6)=MKS$(B)\n",
     {{"\"M\"", 20, "w:s20"}}},
    {"a 3-byte field read with CVI: the integer, then one byte no use explains",
     "10 OPEN \"K\" AS 1 LEN=3:FIELD 1, 3 AS F$\n"
     "20 S=CVI(F$):LSET F$=MKI$(S)\n",
     {{"\"K\"", 3, "f:i2,x1"}}},
    {"one-byte fields: ASC and CHR$ make a byte number; text use keeps a character",
     "10 OPEN \"B\" AS 1 LEN=1:FIELD 1, 1 AS B$:I=ASC(B$):LSET Q$=B$\n"
     "20 OPEN \"C\" AS 2 LEN=1:FIELD 2, 1 AS C$:I=ASC(C$):PRINT C$\n"
     "30 OPEN \"R\",#3,\"D\",1:FIELD #3,1 AS D$:LSET D$=CHR$(65)\n",
     {{"\"B\"", 1, "b:u1"}, {"\"C\"", 1, "c:s1"}, {"\"D\"", 1, "d:u1"}}},
    {"a field cleared with MKI$(0) but only used as text is text",
     "10 OPEN \"K\" AS 1 LEN=2:FIELD 1,2 AS Q$:LSET Q$=MKI$(0)\n"
     "20 IF INSTR(\"AB\",MID$(Q$,2)) THEN 10\n",
     {{"\"K\"", 2, "q:s2"}}},
    {"a 9-byte text field also read with CVD stays text",
     "10 OPEN \"A\" AS 1 LEN=9:FIELD 1, 9 AS P$\n"
     "20 A=VAL(P$):LSET P$=MKD$(CVD(P$)+A)\n",
     {{"\"A\"", 9, "p:s9"}}},
    {"IF ... THEN and ELSE statements are read too",
     "10 IF X THEN OPEN \"I\" AS 1 LEN=4:FIELD 1,4 AS A$ ELSE PRINT\n"
     "20 IF Y THEN A=CVS(A$)\n",
     {{"\"I\"", 4, "a:mbf4"}}},
    {"sequential files and DATA, comments and strings that look like statements are not read",
     "10 OPEN \"I\",#1,\"SEQ\":OPEN \"O.TXT\" FOR OUTPUT AS #2\n"
     "20 REM OPEN \"R\",#3,\"NO\",4\n"
     "30 PRINT \"OPEN X AS 4 LEN=2\":' FIELD 4, 2 AS X$\n"
     "40 DATA OPEN,\"R\",FIELD\n",
     {}},
    {"QuickBASIC TYPE with GET: INTEGER, SINGLE, STRING * n, DOUBLE, LONG; LEN(var)",
     "TYPE Rec\n"
     "  Id AS INTEGER\n"
     "  Amount AS SINGLE\n"
     "  Label AS STRING * 10\n"
     "  Total AS DOUBLE\n"
     "  Count AS LONG\n"
     "END TYPE\n"
     "DIM R AS Rec\n"
     "OPEN \"Q.DAT\" FOR RANDOM AS #1 LEN = LEN(R)\n"
     "GET #1, 1, R\n",
     {{"\"Q.DAT\"", 28, "id:i2,amount:f4,label:s10,total:f8,count:i4"}}},
    {"QuickBASIC records of one number: the variable's type suffix",
     "OPEN \"N.QG\" FOR RANDOM AS #1 LEN = 2\n"
     "GET #1, , n%(a)\n"
     "OPEN \"D.QG\" FOR RANDOM AS #2 LEN = 8\n"
     "PUT #2, , d#\n",
     {{"\"N.QG\"", 2, "n:i2"}, {"\"D.QG\"", 8, "d:f8"}}},
    {"QuickBASIC: a line that ends in _ goes on in the next; no line numbers",
     "OPEN \"U\" FOR RANDOM AS #1 LEN = 30\n"
     "FIELD #1, 10 AS A$, _\n"
     "          20 AS B$\n",
     {{"\"U\"", 30, "a:s10,b:s20"}}},
    {"file number in a variable that is never a constant: matched by its spelling",
     "OPEN \"H\" FOR RANDOM AS #fh% LEN = 4\n"
     "FIELD #FH%, 4 AS V$\n"
     "X = CVL(V$)\n",
     {{"\"H\"", 4, "v:i4"}}},
    {"one FIELD reached by GOTO from two OPENs of one number, another by GOSUB",
     "10 D$=\"B\":INPUT K:IF K=1 THEN 100\n"
     "40 OPEN D$+\":CHECKS.FOS\" AS 1 LEN=62:GOTO 5730\n"
     "100 OPEN D$+\":SAVINGS1.FOS\" AS 1 LEN=62:GOTO 5730\n"
     "200 OPEN \"R\",2,\"IDX\",4:GOSUB 6000:END\n"
     "5730 FIELD 1,2 AS N$,60 AS T$\n"
     "5740 PRINT CVI(N$);T$:CLOSE:END\n"
     "6000 FIELD 2,4 AS X$:PRINT CVS(X$):RETURN\n",
     {{"D$+\":CHECKS.FOS\"", 62, "n:i2,t:s60"},
      {"D$+\":SAVINGS1.FOS\"", 62, "n:i2,t:s60"},
      {"\"IDX\"", 4, "x:mbf4"}}},
    {"a CLOSE ends what a FIELD after it belongs to: the next OPEN of the number has it",
     "10 OPEN \"A\" AS 1 LEN=4:CLOSE 1:GOTO 30\n"
     "20 OPEN \"B\" AS 1 LEN=4\n"
     "30 FIELD 1,4 AS A$:PRINT CVS(A$)\n",
     {{"\"B\"", 4, "a:mbf4"}}},
    {"text only ever given with RSET is marked right-aligned; LSET anywhere, or none, is not",
     "10 OPEN \"R\",1,\"M.DAT\",24:FIELD 1,8 AS A$,8 AS B$,8 AS C$\n"
     "20 RSET A$=STR$(X):RSET B$=N$:LSET B$=\"\":PRINT C$\n",
     {{"\"M.DAT\"", 24, "a:s8r,b:s8,c:s8"}}},
    {"a FIELD in a loop with constant bounds, a dummy prefix placing each element",
     "10 OPEN \"Z\" AS 1 LEN=30\n20 FOR I=1 TO 3:FIELD 1, (I-1)*10 AS D$, 10 AS A$(I):NEXT\n",
     {{"\"Z\"", 30, "a_1:s10,a_2:s10,a_3:s10"}}},
    {"the loop a FIELD is in, whatever other loops over its counter the program has",
     "10 FOR I=1 TO 100:PRINT I:NEXT I\n"
     "20 OPEN \"Z\" AS 1 LEN=30\n"
     "30 FOR I=1 TO 3:FIELD 1, (I-1)*10 AS D$, 10 AS A$(I):NEXT\n"
     "40 FOR I=0 TO 9:GET 1:PRINT A$(1):NEXT I\n",
     {{"\"Z\"", 30, "a_1:s10,a_2:s10,a_3:s10"}}},
    {"a loop closed inside the FIELD's loop, a NEXT that only runs after IF: still in it",
     "10 OPEN \"R\",1,\"K.DAT\",8\n"
     "20 FOR I=1 TO 2\n"
     "30 FOR J=1 TO 5:PRINT J:NEXT J:IF S THEN PRINT:NEXT I\n"
     "40 FIELD 1,(I-1)*4 AS D$,4 AS K$(I)\n"
     "50 NEXT I\n"
     "60 FOR I=7 TO 9:GET 1:PRINT CVS(K$(1)):NEXT\n",
     {{"\"K.DAT\"", 8, "k_1:mbf4,k_2:mbf4"}}},
    {"positions over the loop the conversion is in, not an earlier one of the same step",
     "10 OPEN \"R\",1,\"W.DAT\",20:FIELD 1,20 AS B$\n"
     "20 FOR J=1 TO 3 STEP 2:PRINT J:NEXT\n"
     "30 GET 1:FOR J=1 TO 19 STEP 2:PRINT CVI(MID$(B$,J)):NEXT\n",
     {{"\"W.DAT\"", 20,
       "b_1:i2,b_3:i2,b_5:i2,b_7:i2,b_9:i2,b_11:i2,b_13:i2,b_15:i2,b_17:i2,b_19:i2"}}},
    {"a FIELD of array elements in a loop, each pass at the same place: one pass's fields",
     "10 OPEN \"R\",2,\"N.DAT\",80\n20 FOR X=1 TO 5:FIELD #2, 40 AS A$(X), 40 AS B$(X):NEXT X\n",
     {{"\"N.DAT\"", 80, "a:s40,b:s40"}}},
    {"the conversions applied to an array's elements type each element a loop places",
     "10 OPEN \"R\",1,\"E.DAT\",24:DIM S$(1),T$(1)\n"
     "20 FOR I=0 TO 1:FIELD 1, I*12 AS D$, 4 AS S$(I), 8 AS T$(I):NEXT\n"
     "30 GET 1:FOR J=0 TO 1:PRINT CVS(S$(J)), CVD(T$(J)):NEXT\n",
     {{"\"E.DAT\"", 24, "s_0:mbf4,t_0:mbf8,s_1:mbf4,t_1:mbf8"}}},
    {"elements written with LSET and MKx$, or with RSET, as a plain variable is",
     "10 OPEN \"R\",1,\"W.DAT\",18\n"
     "20 FOR I=1 TO 3:FIELD 1, (I-1)*6 AS D$, 2 AS K$(I), 4 AS N$(I):NEXT\n"
     "30 FOR J=1 TO 3:LSET K$(J)=MKI$(J):RSET N$(J)=STR$(J):NEXT:PUT 1\n",
     {{"\"W.DAT\"", 18, "k_1:i2,n_1:s4r,k_2:i2,n_2:s4r,k_3:i2,n_3:s4r"}}},
    {"elements at the same place in each pass, typed by their conversions",
     "10 OPEN \"R\",2,\"P.DAT\",12\n"
     "20 FOR X=1 TO 5:FIELD #2, 4 AS A$(X), 8 AS B$(X):NEXT X\n"
     "30 GET 2:PRINT CVS(A$(1));CVD(B$(X))\n",
     {{"\"P.DAT\"", 12, "a:mbf4,b:mbf8"}}},
    {"an array's DIM says nothing of its elements: ASC of one-byte elements makes them u1",
     "10 OPEN \"R\",1,\"B.DAT\",3:DIM B$(3)\n"
     "20 FOR I=1 TO 3:FIELD 1, I-1 AS D$, 1 AS B$(I):NEXT\n"
     "30 GET 1:FOR J=1 TO 3:PRINT ASC(B$(J)):NEXT\n",
     {{"\"B.DAT\"", 3, "b_1:u1,b_2:u1,b_3:u1"}}},
    {"an array and a plain variable of one name are two variables: neither types the other",
     "10 OPEN \"R\",1,\"V.DAT\",6:E$=MKI$(1):PRINT CVI(E$)\n"
     "20 FOR I=1 TO 3:FIELD 1, (I-1)*2 AS D$, 2 AS E$(I):NEXT\n"
     "30 OPEN \"R\",2,\"U.DAT\",4:FIELD 2, 4 AS U$:X=CVS(U$(1)):PRINT U$\n",
     {{"\"V.DAT\"", 6, "e_1:s2,e_2:s2,e_3:s2"}, {"\"U.DAT\"", 4, "u:s4"}}},
    {"AS glued to the width and the name, as the interpreter reads FIELD",
     "10 OPEN \"R\",3,\"G.DAT\",16:FIELD 3,4ASO1$,12ASO2$\n"
     "20 X=CVS(O1$):PRINT O2$\n",
     {{"\"G.DAT\"", 16, "o1:mbf4,o2:s12"}}},
    {"DEFSTR types names without a suffix: the file name, FIELD variables and CVS",
     "5 DEFSTR A-Z\n"
     "10 F=\"DATA.DAT\"\n"
     "20 OPEN F AS 1 LEN=6\n"
     "30 FIELD 1,2 AS A,4 AS B:PRINT CVI(A);CVS(B)\n",
     {{"F", 6, "a:i2,b:mbf4"}}},
    {"a text program read through its tokens: lower case, GO TO and ? as the interpreter reads "
     "them",
     "10 open \"l.dat\" as #1 len=6: go to 30\n"
     "30 field 1,2 as k$,4 as v$:?cvi(k$);cvs(v$)\n",
     {{"\"l.dat\"", 6, "k:i2,v:mbf4"}}},
};

// The reader takes a program in any of its three forms: the same views from the text, the
// tokenised program the interpreter would save, and its protected form.
TEST(find_layouts, every_form_gives_the_same_views) {
  // The text form is the yardstick here, not the expected views of the table. A reader that was
  // wrong in the same way for all three forms would pass this test, and it is the constructs test
  // that ties the text form to the table.
  for (const layout_case& c : layout_cases) {
    const std::vector<program_line> text = split_program_text(c.program);
    if (text.empty() || !text[0].number) continue;  // QuickBASIC: text only
    SCOPED_TRACE(c.guards);
    // Made from the lines already split, so the tokenised form has the same line numbers and
    // statements as the text it is compared with.
    const std::vector<unsigned char> tokenised = msbin::basic::crunch(text);
    const std::string from_text = shown(layouts_of(c.program));
    // No include lookup is passed here, unlike in layouts_of. The numbered programs of the table
    // have no $INCLUDE, so the results can still be compared.
    EXPECT_EQ(shown(find_layouts(msbin::basic::read_program(tokenised))), from_text);
    // protect() works on the tokenised bytes, not on the text. read_program gets no hint about the
    // form in either call and has to tell the two apart from the bytes themselves.
    EXPECT_EQ(shown(find_layouts(msbin::basic::read_program(msbin::basic::protect(tokenised)))),
              from_text);
  }
}

// Checks every program of the table, numbered or not, from its text. The expected and the found
// views go through the same shown(), so a difference can only come from the file, the length, the
// layout, or the number and order of views.
TEST(find_layouts, constructs) {
  for (const layout_case& c : layout_cases) {
    SCOPED_TRACE(c.guards);
    const program_layouts found = layouts_of(c.program);
    std::string expected;
    for (const expected_view& v : c.views) expected += shown(v.file, v.record_length, v.layout);
    // The notes are printed on a mismatch because they often say why a view is missing, for
    // example that a record length did not fold.
    EXPECT_EQ(shown(found), expected) << all_notes(found);
    for (const record_view& v : found.views) {
      // A layout is meant to be fed back to the layout parser, so matching the expected text is
      // not enough: the notation must be accepted too. Expectations rather than assertions are
      // used, so one bad layout does not hide the ones after it.
      EXPECT_NO_THROW(msbin::parse_layout(v.layout)) << v.layout;
    }
  }
}

TEST(find_layouts, source_lines_of_a_view) {
  const program_layouts found = layouts_of(
      "10 OPEN \"R\",#1,\"S\",6\n"
      "20 PRINT\n"
      "30 FIELD #1, 2 AS A$, 4 AS B$\n"
      "40 X=CVI(A$)\n");
  // An assertion, because views[0] below must exist; an expectation would go on and read past the
  // end of an empty vector.
  ASSERT_EQ(found.views.size(), 1u);
  EXPECT_EQ(found.views[0].lines, (std::vector<int>{10, 30, 40}));
}

// What cannot be resolved is said, naming the line, rather than guessed.
TEST(find_layouts, unresolved) {
  // Each case checks two things: what the reader still reports, and the note that says what it
  // gave up on. Reporting less without a note, or adding a note while still guessing a view, both
  // fail.
  struct unresolved_case {
    const char* guards;
    const char* program;
    // Empty where nothing may be reported. The first case keeps its view with ? for the length:
    // a:mbf4 is known from the FIELD and CVS, but with no record length there is no rest to fill
    // with xN.
    const char* views;  // as shown()
    // A part is enough, so the end of a message can be reworded freely. The line number and the
    // expression at fault are in the part, since those are what a user needs to find the place.
    const char* note;   // a part of one note
  } cases[] = {
      {"a length read from the user",
       "10 INPUT L\n20 OPEN \"U\" AS 1 LEN=L\n30 FIELD 1, 4 AS A$:A=CVS(A$)\n", "\"U\" ? a:mbf4\n",
       "line 20: the record length L could not be worked out"},
      {"a FIELD built in a loop over an array whose bounds do not fold",
       "10 OPEN \"Z\" AS 1 LEN=30:INPUT N\n"
       "20 FOR I=1 TO N:FIELD 1, (I-1)*10 AS D$, 10 AS A$(I):NEXT\n",
       "", "line 20: FIELD 10 AS A$(I): the variable is an array element"},
      {"a FIELD after the NEXT of its counter's loop: in no loop, the counter's value unknown",
       "10 OPEN \"Z\" AS 1 LEN=40\n20 FOR I=1 TO 3:PRINT I:NEXT I\n"
       "30 FIELD 1, 10 AS D$, 10 AS A$(I)\n",
       "", "line 30: FIELD 10 AS A$(I): the variable is an array element"},
      {"a field size from a FOR variable",
       "10 OPEN \"Z\" AS 1 LEN=30\n20 FOR I=1 TO 3:FIELD 1, I AS D$:NEXT\n", "",
       "line 20: FIELD size I could not be worked out"},
      {"a FIELD longer than the record",
       "10 OPEN \"Z\" AS 1 LEN=10\n20 FIELD 1, 8 AS A$, 8 AS B$\n", "",
       "line 20: FIELD of 16 bytes is longer than the 10-byte record"},
      {"a position that is not a constant",
       "10 OPEN \"P\" AS 1 LEN=8:FIELD 1, 8 AS B$\n20 INPUT K:W=CVI(MID$(B$,K))\n",
       "\"P\" 8 b:s8\n", "line 20: the position K could not be worked out"},
      {"a FIELD on a file number no OPEN opens", "10 FIELD #3, 2 AS A$:A=CVI(A$)\n", "",
       "line 10: FIELD on file #3, which no OPEN opens"},
      {"an $INCLUDE that is not there",
       "'$INCLUDE: 'MISSING.BI'\nDIM R AS T\nOPEN \"Q\" FOR RANDOM AS 1 LEN = 4\nGET 1, , R\n", "",
       "line 1: $INCLUDE 'MISSING.BI' was not found"},
      {"a random file nothing describes (a serial port opened FOR RANDOM)",
       "10 OPEN \"COM1:1200\" FOR RANDOM AS #2\n20 PRINT #2,\"AT\"\n", "",
       "line 10: \"COM1:1200\" is opened for random access, but no FIELD"},
  };
  for (const unresolved_case& c : cases) {
    SCOPED_TRACE(c.guards);
    const program_layouts found = layouts_of(c.program);
    // Compared in full, so a view that should have been dropped is caught. The FIELD of 8 + 8 = 16
    // bytes on a 10-byte record, for instance, must leave nothing behind.
    EXPECT_EQ(shown(found), c.views);
    // npos is what find() returns when the part is nowhere in the text, so this passes if at least
    // one note contains it. Further notes are allowed.
    EXPECT_NE(all_notes(found).find(c.note), std::string::npos) << all_notes(found);
  }
}

// The record type exists only in the include, and the record length reaches the OPEN through n%,
// set from LEN of an array element. Both depend on the include being read: X takes 2 bytes and Tag
// 6, which makes 8. The include text has CR LF line ends and a closing 0x1A, as a file written
// under DOS may have, and neither may end up in a type or a name.
TEST(find_layouts, include_files_give_their_types) {
  const program_layouts found = layouts_of(
      "REM $INCLUDE: 'shape.bi'\n"
      "DECLARE SUB Load (s() AS Shape)\n"
      "SUB Load (s() AS Shape)\n"
      "  n% = LEN(s(LBOUND(s, 1)))\n"
      "  OPEN \"SHAPES.DAT\" FOR RANDOM AS #1 LEN = n%\n"
      "  GET #1, 1, s(1)\n"
      "END SUB\n",
      {{"shape.bi", "TYPE Shape\r\n  X AS INTEGER\r\n  Tag AS STRING * 6\r\nEND TYPE\r\n\x1A"}});
  EXPECT_EQ(shown(found), "\"SHAPES.DAT\" 8 x:i2,tag:s6\n") << all_notes(found);
}

// A file that includes itself, directly or through another, is read once along each chain:
// the program ends with a note instead of reading it until the include budget runs out.
TEST(find_layouts, self_including_files_are_read_once) {
  // Both files get this same text, so one pair covers a file that includes itself (a.bi in a.bi)
  // and one that does so through another (a.bi, b.bi, a.bi). With two includes in each file, the
  // work would double at each level if nothing stopped the chain.
  const std::string again = "REM $INCLUDE: 'a.bi'\r\nREM $INCLUDE: 'b.bi'\r\nN=N+1\r\n";
  const program_layouts found =
      layouts_of("10 REM $INCLUDE: 'a.bi'\n20 OPEN \"R\",1,\"F\",4:FIELD 1,4 AS A$:PRINT A$\n",
                 {{"a.bi", again}, {"b.bi", again}});
  // The OPEN and FIELD come after the include in the program, so this shows that reading went on
  // past the refused include and still gave the view.
  EXPECT_EQ(shown(found), "\"F\" 4 a:s4\n");
  EXPECT_NE(all_notes(found).find("line 10: $INCLUDE 'a.bi' includes a file that is being read"),
            std::string::npos)
      << all_notes(found);
}

// CVS and CVD read IEEE numbers from QuickBASIC 4 on: a program that shows it is one gets a
// note and the other layout; a GW-BASIC program does not.
TEST(find_layouts, dialect_of_cvs_and_cvd) {
  // DECLARE marks the program as QuickBASIC 4 or later, where CVS and CVD may mean IEEE numbers.
  // The widths are the same in both readings, 4 + 8 + 2 = 14 bytes, so the record length cannot
  // settle which one is right.
  const program_layouts qb = layouts_of(
      "DECLARE SUB Show ()\n"
      "OPEN \"P.DAT\" FOR RANDOM AS #1 LEN = 14\n"
      "FIELD #1, 4 AS P$, 8 AS D$, 2 AS I$\n"
      "x = CVS(P$) + CVD(D$) + CVI(I$)\n");
  ASSERT_EQ(qb.views.size(), 1u);
  // The main layout stays with the Microsoft Binary Format even here; the IEEE reading is offered
  // next to it and does not replace it. The integer from CVI is i2 in both.
  EXPECT_EQ(qb.views[0].layout, "p:mbf4,d:mbf8,i:i2");
  EXPECT_EQ(qb.views[0].ieee_layout, "p:f4,d:f8,i:i2");
  // Exactly one note, although both CVS and CVD raise the question: it is asked once for the view,
  // not once for each field.
  ASSERT_EQ(qb.views[0].notes.size(), 1u);
  EXPECT_NE(qb.views[0].notes[0].find("line 1: DECLARE is QuickBASIC 4 or later"),
            std::string::npos);
  EXPECT_NE(qb.views[0].notes[0].find("p:f4,d:f8,i:i2"), std::string::npos);

  // CVSMBF names its number format outright, so the DECLARE leaves nothing in doubt: there must be
  // no second layout and no note, although the program is as clearly QuickBASIC as the one above.
  const program_layouts explicit_mbf = layouts_of(
      "DECLARE SUB Show ()\n"
      "OPEN \"P.DAT\" FOR RANDOM AS #1 LEN = 4\n"
      "FIELD #1, 4 AS P$\n"
      "x = CVSMBF(P$)\n");
  ASSERT_EQ(explicit_mbf.views.size(), 1u);
  EXPECT_TRUE(explicit_mbf.views[0].ieee_layout.empty());
  EXPECT_TRUE(explicit_mbf.views[0].notes.empty());

  // Nothing here but the lack of line numbers points to QuickBASIC, and that alone has to be
  // enough for the second layout and for a note that gives this reason.
  const program_layouts unnumbered =
      layouts_of("OPEN \"R\",1,\"P\",4\nFIELD 1,4 AS P$\nX=CVS(P$)\n");
  ASSERT_EQ(unnumbered.views.size(), 1u);
  EXPECT_EQ(unnumbered.views[0].ieee_layout, "p:f4");
  ASSERT_EQ(unnumbered.views[0].notes.size(), 1u);
  EXPECT_NE(unnumbered.views[0].notes[0].find("no line numbers"), std::string::npos);

  // The same statements as in the unnumbered program, now on a numbered line. The number is what
  // turns the doubt off, so no IEEE layout and no note may appear.
  const program_layouts gw = layouts_of("10 OPEN \"R\",1,\"P\",4:FIELD 1,4 AS P$:X=CVS(P$)\n");
  ASSERT_EQ(gw.views.size(), 1u);
  EXPECT_TRUE(gw.views[0].ieee_layout.empty());
  EXPECT_TRUE(gw.views[0].notes.empty());
}

// Each view says which records the program moves through it: a header at record 1, the data
// records from a loop, records chosen by a field's value, the next record.
TEST(find_layouts, records_of_each_view) {
  const program_layouts found = layouts_of(
      "10 OPEN \"R\",1,\"F.DAT\",32\n"
      "20 FIELD 1,2 AS N$:GET 1,1:N=CVI(N$)\n"
      "30 FIELD 1,30 AS A$,2 AS B$\n"
      "40 FOR I=1 TO N:GET 1,I+1:PRINT A$:NEXT\n"
      "50 GET 1,CVI(B$):PUT 1\n"
      "60 OPEN \"R\",2,\"G.DAT\",4:FIELD 2,4 AS G$:PRINT CVS(G$)\n");
  ASSERT_EQ(found.views.size(), 3u) << shown(found);
  EXPECT_EQ(found.views[0].records, (std::vector<std::string>{"1"}));
  EXPECT_EQ(found.views[1].records, (std::vector<std::string>{"from 2", "by CVI(B$)", "next"}));
  // G.DAT is opened and has a FIELD but no GET or PUT, so its list stays empty instead of assuming
  // record 1.
  EXPECT_TRUE(found.views[2].records.empty());
}

// A loop over records is the loop the GET or PUT is in, whatever other loops over its counter
// the program has, in every form of the program; it starts at the lowest record it moves.
TEST(find_layouts, records_of_loops) {
  const struct {
    const char* guards;
    const char* program;
    // In the order in which the program moves the records, without repeats; the whole list is
    // compared.
    std::vector<std::string> records;
  } cases[] = {
      {"the loop around the GET, not one before or after it over the same counter",
       "10 FOR I=1 TO 9:PRINT I:NEXT I\n"
       "20 OPEN \"R\",1,\"F.DAT\",4:FIELD 1,4 AS A$:GET 1,1:N=CVS(A$)\n"
       "30 FOR I=1 TO N:GET 1,I+1:PRINT CVS(A$):NEXT I\n"
       "40 FOR I=5 TO 7:PRINT I:NEXT\n",
       {"1", "from 2"}},
      {"a loop down: from its last value",
       "10 OPEN \"R\",1,\"F.DAT\",4:FIELD 1,4 AS A$\n"
       "20 FOR I=1 TO 3:PUT 1,I:NEXT\n"
       "30 FOR I=3 TO 1 STEP -1:GET 1,I:PRINT CVS(A$):NEXT\n",
       {"from 1"}},
      {"a step that does not fold: records chosen by the counter",
       "10 OPEN \"R\",1,\"F.DAT\",4:FIELD 1,4 AS A$:INPUT S\n"
       "20 FOR I=9 TO 1 STEP S:GET 1,I:PRINT CVS(A$):NEXT\n",
       {"by I"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    const std::vector<unsigned char> tokenised =
        msbin::basic::crunch(split_program_text(c.program));
    // The braces make one list of three results, read from the text, the tokenised and the
    // protected form in that order. The list lives until the loop ends, so the reference into it
    // stays valid.
    for (const program_layouts& found :
         {layouts_of(c.program), find_layouts(msbin::basic::read_program(tokenised)),
          find_layouts(msbin::basic::read_program(msbin::basic::protect(tokenised)))}) {
      // Guards views[0] on the next line. An assertion leaves the whole test, so the cases after a
      // failing one are not run.
      ASSERT_EQ(found.views.size(), 1u) << shown(found);
      EXPECT_EQ(found.views[0].records, c.records);
    }
  }
}

// The names a file can have, as far as its name expression folds: each once, upper case, with
// the drive and directory apart ("?" where an unknown variable gives them).
TEST(find_layouts, file_names_fold) {
  // F$ may hold either name, because the second assignment stands under an IF, so one OPEN yields
  // two names. D$ is typed in by the user and only makes the drive unknown, not the file name
  // after it. The last line checks that two literals are joined before the directory is split off.
  const program_layouts found = layouts_of(
      "10 INPUT D$:F$=\"prices.dat\":IF X THEN F$=\"STOCKS.DAT\"\n"
      "20 FF$=D$+\":\"+F$:OPEN FF$ AS 1 LEN=4:FIELD 1,4 AS A$:PRINT CVS(A$)\n"
      "30 OPEN \"C:\\DATA\\\"+\"Prices.Dat\" AS 2 LEN=4:FIELD 2,4 AS B$:PRINT CVS(B$)\n");
  ASSERT_EQ(found.views.size(), 2u) << shown(found);
  // Writes each name as [place]file with a space after it, so one comparison checks the split, the
  // upper case, the order and the absence of duplicates.
  const auto names = [](const record_view& v) {
    std::string out;
    for (const auto& n : v.names) out += "[" + n.place + "]" + n.file + " ";
    return out;
  };
  // The name from the unconditional assignment comes first, then the one from the IF.
  EXPECT_EQ(names(found.views[0]), "[?]PRICES.DAT [?]STOCKS.DAT ");
  // The place keeps its closing backslash, so place and file put together give the path back. The
  // doubled backslashes are C++ escapes for single ones.
  EXPECT_EQ(names(found.views[1]), "[C:\\DATA\\]PRICES.DAT ");
}

// A file name held in a variable that DEFSTR makes a string folds as one with $ does. The last
// DEF statement above a use decides, as the interpreter runs them; a suffix wins over it.
TEST(find_layouts, file_names_of_defstr_variables) {
  const program_layouts found = layouts_of(
      "5 DEFSTR M-Z\n"
      "10 PF=\"Arrows.INI\":OPEN PF AS 1 LEN=42:FIELD 1,40 AS WF,2 AS WC:X=CVI(WC)\n"
      "20 DEFSNG P:PF=2:OPEN PF$ AS 2 LEN=4:FIELD 2,4 AS W:Y=CVS(W)\n"
      "30 OPEN PF AS 3 LEN=2:FIELD 3,2 AS Q:Z=CVI(Q)\n");
  const auto names = [](const record_view& v) {
    std::string out;
    for (const auto& n : v.names) out += n.file + " ";
    return out;
  };
  ASSERT_EQ(found.views.size(), 3u) << shown(found);
  EXPECT_EQ(names(found.views[0]), "ARROWS.INI ");
  EXPECT_EQ(found.views[0].layout, "wf:s40,wc:i2");
  EXPECT_EQ(names(found.views[1]), "ARROWS.INI ");  // PF$ is the PF of line 10
  EXPECT_EQ(found.views[1].layout, "w:mbf4");
  EXPECT_EQ(names(found.views[2]), "");  // PF is a number here
  EXPECT_EQ(found.views[2].layout, "q:i2");
}

// A name built from itself (F$=F$+...) is followed once along each chain, not without end: a
// program like this one took the reader minutes before.
TEST(find_layouts, file_names_built_from_themselves_end) {
  // F$ and G$ are defined through each other several times over, so following every combination of
  // assignments would multiply the candidate names at each step. The OPEN uses both of them, which
  // brings all those assignments into play.
  const program_layouts found = layouts_of(
      "10 F$=\"A\":G$=F$+F$:F$=G$+F$:G$=F$+G$:F$=G$+G$+F$:IF X THEN F$=F$+\".DAT\"\n"
      "20 OPEN F$+G$ AS 1 LEN=4:FIELD 1,4 AS A$:PRINT CVS(A$)\n");
  ASSERT_EQ(found.views.size(), 1u);
  // Only a ceiling is checked, not which names come out, since the point is that the search stays
  // bounded. Were it to run without end, the test would show it by not finishing.
  EXPECT_LE(found.views[0].names.size(), 16u);
}

// Names the layout notation would refuse are made unique, and kept clear of the fK names it
// gives unnamed fields.
TEST(find_layouts, names_parse_as_a_layout) {
  // Checks the names chosen when a BASIC variable cannot simply be used as it is. In the first
  // case the 4 bytes after F2$ are the second field and would be called f2 themselves, so the
  // variable gives way and becomes f2_2. In the second, A$ lies at bytes 1 to 4 and again at 5 to
  // 8, so the later one becomes a_2. A dot needs no change.
  struct name_case {
    const char* guards;
    const char* program;
    const char* layout;
  } cases[] = {
      {"a variable named as the layout names the unnamed field after it",
       "10 OPEN \"N\" AS 1 LEN=8:FIELD 1, 4 AS F2$:PRINT F2$\n", "f2_2:s4,x4"},
      {"one variable at two places of the combined view",
       "10 OPEN \"N\" AS 1 LEN=8:FIELD 1, 4 AS A$\n20 FIELD 1, 4 AS D$, 4 AS A$:PRINT A$;D$\n",
       "a:s4,a_2:s4"},
      {"names with a dot", "10 OPEN \"N\" AS 1 LEN=2:FIELD 1, 2 AS A.B$:PRINT A.B$\n", "a.b:s2"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.guards);
    const program_layouts found = layouts_of(c.program);
    ASSERT_EQ(found.views.size(), 1u);
    EXPECT_EQ(found.views[0].layout, c.layout);
    // The comparison above fixes the names, and this shows that the parser takes them, which is
    // the reason for renaming at all.
    EXPECT_NO_THROW(msbin::parse_layout(found.views[0].layout));
  }
}

// Tests the splitting that the other tests in this file rely on: which digits are a line number,
// what is left as text, and where the program ends.
TEST(split_program_text, lines_and_numbers) {
  // In the 0x1A case the literal is broken in two on purpose: a hex escape takes every hex digit
  // that follows, so \x1A directly before 20 would be read as one longer escape. Keep the break
  // when editing it.
  struct split_case {
    const char* guards;
    std::string text;
    // The number is empty for a line without one, and the text is what follows the number and a
    // single space. From "20  CLS" with two spaces the second stays in the text, giving " CLS". In
    // the 99999 case the digits are not a number and must stay in the text.
    std::vector<std::pair<std::optional<std::uint32_t>, std::string>> lines;
  } cases[] = {
      {"CR LF, line numbers taken off with the one space after them",
       "10 PRINT\r\n20  CLS\r\n",
       {{10, "PRINT"}, {20, " CLS"}}},
      {"0x1A ends the program; the slack after it is not read",
       "10 A=1\r\n\x1A"
       "20 B=2 garbage\r\n",
       {{10, "A=1"}}},
      {"no line numbers: none, and the layout reader counts the lines",
       "CLS\nPRINT 1\n",
       {{std::nullopt, "CLS"}, {std::nullopt, "PRINT 1"}}},
      {"a number after spaces", "  30 X\n", {{30, "X"}}},
      {"a line going on from one ending in \" _\" has no number",
       "PRINT 1, _\n 2\n",
       {{std::nullopt, "PRINT 1, _"}, {std::nullopt, " 2"}}},
      {"a last line without a line end", "10 X\n20 Y", {{10, "X"}, {20, "Y"}}},
      {"a number too large for a line number is text", "99999 X\n", {{std::nullopt, "99999 X"}}},
      {"nothing", "", {}},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.guards);
    const std::vector<program_line> lines = split_program_text(c.text);
    // Has to stop the test on a difference, because the loop below indexes both lists by the
    // length of the first.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].number, c.lines[i].first);
      EXPECT_EQ(lines[i].text, c.lines[i].second);
    }
  }
}

}  // namespace
