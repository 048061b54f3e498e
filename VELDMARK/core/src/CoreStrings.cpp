// Texts of the string table that the shared helpers themselves use: the interpreter's error
// texts, the unit names and the fallback text.
#include "CoreStrings.h"

namespace veld::detail {

// Each row pairs a string number with its text. Rows do not stand in numeric order: 8546 comes
// between 8520 and 8521, following the order of the error codes, so a search that relies on sorted
// numbers would miss rows. Every nonzero number in the two error tables below has its row here,
// and removing or renumbering a row means changing those tables too. One row may serve several
// codes: 8532 belongs to codes 14 and 15, and 8546 to codes 8 and 1024. Some texts contain a line
// break, so whatever shows them must allow for more than one line.
const ResString kCoreStrings[] = {
    {2154, "Unknown"},
    {8336, "in"},
    {8337, "mm"},
    // Interpreter errors 1-26.
    {8226, "Unknown Error!"},
    {8515, "Unable to open file"},
    {8516, "PARSE Buffer empty"},
    {8517, "INTERPRET Buffer empty"},
    {8518, "PENDING Buffer empty"},
    {8519, "Bad Arc!  Unable to continue."},
    {8520, "Cutter Comp Buffer empty"},
    {8546, "Out of Memory Error"},
    {8521, "Specified cycle requires R Code"},
    {8528, "Specified cycle requires Z Code"},
    {8529, "Can't Mix G45-48 with Cutter Comp (G39-42)"},
    {8530, "Invalid 'T' Code"},
    {8531, "Reference Point Check Failed"},
    {8532, "No Intersection found where one was required"},
    {8533, "Can't start Cutter Comp. or change offsets on arc"},
    {8534, "'P' CODE Required."},
    {8535, "'Q' CODE Required."},
    {8536, "'Q' Value is too small."},
    {8537, "'R' CODE Required."},
    {8544, "'Z' CODE Required."},
    {8593, "Code Not Valid in Verify or 3-Axis"},
    {8594, "'R' CODE Required for Part Radius"},
    {8595, "ERROR! Motion will cause overcutting."},
    {8801, "Motion Exceeds Soft Limits!\nCorrect program, or change or disable Soft Limits."},
    {8811, "Motion Exceeds Encoder Limits!\nRe-Home axes and try again."},
    // Interpreter errors 1024-1063.
    {8547, "Can't Open Code Translation File"},
    {8548, "Invalid Code Translation File"},
    {8549, "Unknown Code"},
    {8550, "Unknown Address"},
    {8551, "Unknown Group"},
    {8552, "Missing Numbers"},
    {8578, "SKIP Function not valid in Cutter Comp"},
    {8553, "I Not Valid Here"},
    {8560, "J Not Valid Here"},
    {8561, "K Not Valid Here"},
    {8562, "Invalid Feed Specified"},
    {8563, "Arc Resolution is too small"},
    {8565, "No Subprogram Specified for GOSUB"},
    {8485, "M22 Command Format Error"},
    {8567, "Secondary Ref Pt Return requires P2 P3 or P4."},
    {8568, "Tool Offset Command requires H-Code"},
    {8569, "Corner Offset requires Direction Vector"},
    {8576, "Cutter Comp. requires Offset Number (D-Code)"},
    {8577, "Scale Factor(s) too small"},
    {8581, "Specified RADIUS is TOO SMALL"},
    {8582, "Endpoints of ARC must be different"},
    {8579, "Reference Point Has Not Been Set!"},
    {8580, "Digitize Motion Requires Z Code"},
    {8583, "Arc Not Valid with G41/42"},
    {8584, "Can't change plane during Cutter Comp."},
    {8585, "G39 invalid if not in Cutter Comp."},
    {8600, "Macro Expansion Depth Exceeded."},
    {8754, "Invalid Message.  Enclose message in ()'s"},
    {8755, "G10 requires an L code."},
    {8756, "Unknown or incomplete Set Data command"},
    {8761, "M6 Requires 'T' code."},
    {8797, "Bad Play Sound command format"},
    {8800,
     "Error: You must set the height of all tools in your library to zero before using G43 or "
     "G44."},
    {2275, "Error: Tapping Cycle Not Supported"},
    {2276, "Error: Bottom of the hole not below the top of the hole."},
    {2277, "Macro Variable Number Out Of Range"},
    {2278, "Invalid Syntax"},
    {2279,
     "Feedrate is too slow.  Operating the machine at excessively slow feedrates will damage "
     "it.\nUse G10L5H4 to bypass this error."},
    {2280, "Position, Offset or Feed out of Range"},
};

// Computed from the array, so a new row is counted without a change here. Other sources see the
// array declared without a bound and cannot take its size, which is why the count is exported. The
// tables below are read by position: code 12 is entry 12 of the low table, 8530, "Invalid 'T'
// Code"; code 1031 is entry 1031 - 1024 = 7 of the high table, 8578, the text about the SKIP
// function. Codes 27 to 1023 lie in neither table and must be caught before indexing. Inserting an
// entry in the middle would shift the text of every later code.
const std::size_t kCoreStringCount = sizeof(kCoreStrings) / sizeof(kCoreStrings[0]);

// String-table numbers of the interpreter's error codes 0-26 (0: no error, no text).
const int kNcErrorIdsLow[27] = {0,    8226, 8515, 8516, 8517, 8518, 8519, 8520, 8546,
                                8521, 8528, 8529, 8530, 8531, 8532, 8532, 8533, 8534,
                                8535, 8536, 8537, 8544, 8593, 8594, 8595, 8801, 8811};
// String-table numbers of the interpreter's error codes 1024-1063.
const int kNcErrorIdsHigh[40] = {8546, 8547, 8548, 8549, 8550, 8551, 8552, 8578, 8553, 8560,
                                 8561, 8562, 8563, 8565, 8485, 8567, 8568, 8569, 8576, 8577,
                                 8581, 8582, 8579, 8580, 8583, 8584, 8585, 8600, 8754, 8755,
                                 8756, 8761, 8797, 8800, 2275, 2276, 2277, 2278, 2279, 2280};

}  // namespace veld::detail
