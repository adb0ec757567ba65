// The statement table of cinematic scripts. See Vh/Cinematic/Cinematic.h.
#include "Vh/Cinematic/Cinematic.h"

#include "Base/Rtl/Assert.h"

namespace {

// Lists shared by several statements are written once.
constexpr CineStatementParam LIST_1_27_54[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0},
                                               {2, 2, 2}, {3, 16, 2},  CINE_PARAM_END};
// Each entry reads slot, parameter id, value kind, so {4, 20, 2} puts id 20 into slot 4 as four
// bytes. This list and LIST_9 lack the entries for slots 23, 1 and 2 that the other lists have
// right after slot 0; code that walks a list must not count on those slots being filled.
constexpr CineStatementParam LIST_8[] = {{0, 0, 0},  {3, 19, 0}, {4, 20, 2},
                                         {5, 21, 2}, {6, 22, 2}, CINE_PARAM_END};
// LIST_8 without its last entry. By kind the values take 1 + 1 + 4 + 4 = 10 bytes against 14
// there, so the two statements cannot share one list.
constexpr CineStatementParam LIST_9[] = {
    {0, 0, 0}, {3, 19, 0}, {4, 20, 2}, {5, 21, 2}, CINE_PARAM_END};
// Slots 0, 23, 1 and 2 take 1 + 1 + 1 + 4 = 7 bytes by kind, and the word for slot 3 makes 9. Slot
// 23 stands second, so the position of an entry in its list is not its slot number.
constexpr CineStatementParam LIST_10_11_82_85[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0},
                                                   {2, 2, 2}, {3, 16, 1},  CINE_PARAM_END};
constexpr CineStatementParam LIST_12[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                          {3, 16, 1}, {4, 17, 0},  CINE_PARAM_END};
// Id 16 is a byte here, a word in LIST_12, a float in LIST_14_16_18, a dword in LIST_37 and a text
// in LIST_34. The kind belongs to the list entry and cannot be looked up from the id alone.
constexpr CineStatementParam LIST_13[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 16, 0}, {4, 17, 0},  {5, 18, 1}, CINE_PARAM_END};
constexpr CineStatementParam LIST_14_16_18[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                                {3, 16, 4}, {4, 17, 0},  CINE_PARAM_END};
// Slot 3 is a dword and slot 4 a float. Both take four bytes, so exchanging the kinds would keep
// the size at 16 but misread the bits: 1.0f taken as an integer is 1065353216.
constexpr CineStatementParam LIST_15_17_19[] = {{0, 0, 0},  {23, 23, 0},   {1, 1, 0},
                                                {2, 2, 2},  {3, 16, 2},    {4, 17, 4},
                                                {5, 18, 0}, CINE_PARAM_END};
constexpr CineStatementParam LIST_20[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 16, 1}, {4, 17, 1},  {5, 18, 1}, CINE_PARAM_END};
constexpr CineStatementParam LIST_21[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                          {3, 16, 0}, {4, 17, 2},  CINE_PARAM_END};
// Comes to 7 + 1 + 1 + 4 = 13 bytes, the same as the three words of LIST_20 with the same slots
// and ids. An equal size therefore does not show that the right list was used.
constexpr CineStatementParam LIST_22[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 16, 0}, {4, 17, 0},  {5, 18, 2}, CINE_PARAM_END};
// Ids 7 to 10 go to slots 3 to 6. The slot does not follow from the id: id 10 fills slot 6 here
// but slot 3 in LIST_24.
constexpr CineStatementParam LIST_23[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0},
                                          {2, 2, 2}, {3, 7, 1},   {4, 8, 1},
                                          {5, 9, 0}, {6, 10, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_24[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0},
                                          {2, 2, 2}, {3, 10, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_25[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                          {3, 11, 0}, {4, 12, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_26[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0},
                                          {2, 2, 2}, {3, 12, 0},  CINE_PARAM_END};
// Just the four leading entries, 7 bytes by kind. It is still a list and not null, which sets this
// statement apart from the ones that have no parameters listed.
constexpr CineStatementParam LIST_28[] = {
    {0, 0, 0}, {23, 23, 0}, {1, 1, 0}, {2, 2, 2}, CINE_PARAM_END};
// The ids run 14, 13 while the slots run 3, 4, so ids need not rise along a list.
constexpr CineStatementParam LIST_29_30[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                             {3, 14, 0}, {4, 13, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_31[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 14, 0}, {4, 13, 0},  {5, 15, 0}, CINE_PARAM_END};
constexpr CineStatementParam LIST_32[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0},
                                          {2, 2, 2}, {3, 13, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_33[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0},
                                          {2, 2, 2}, {3, 14, 0},  CINE_PARAM_END};
// A text has no fixed length, so the size of this statement's values cannot be added up from the
// list, as it can for LIST_44, which has a dword in the same place.
constexpr CineStatementParam LIST_34[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                          {3, 16, 3}, {4, 17, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_37[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 16, 2}, {4, 17, 0},  {5, 18, 1}, CINE_PARAM_END};
constexpr CineStatementParam LIST_40[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                          {3, 16, 2}, {4, 17, 3},  CINE_PARAM_END};
constexpr CineStatementParam LIST_41[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 16, 2}, {4, 17, 3},  {5, 18, 3}, CINE_PARAM_END};
constexpr CineStatementParam LIST_44[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                          {3, 16, 2}, {4, 17, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_50_51_55_56_58[] = {
    {0, 0, 0}, {23, 23, 0}, {1, 1, 0}, {2, 2, 2}, {3, 16, 2}, {4, 17, 2}, CINE_PARAM_END};
constexpr CineStatementParam LIST_52_53[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                             {3, 16, 2}, {4, 17, 2},  {5, 18, 2}, CINE_PARAM_END};
// Differs from LIST_52_53 only in the last kind, a byte in place of a dword: 16 bytes instead of
// 19.
constexpr CineStatementParam LIST_57[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 16, 2}, {4, 17, 2},  {5, 18, 0}, CINE_PARAM_END};
constexpr CineStatementParam LIST_76[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 16, 3}, {4, 17, 3},  {5, 18, 1}, CINE_PARAM_END};
constexpr CineStatementParam LIST_83_89_90[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0},
                                                {2, 2, 2}, {3, 16, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_84[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},     {2, 2, 2},
                                          {3, 16, 0}, {4, 17, 0},  CINE_PARAM_END};
constexpr CineStatementParam LIST_86[] = {{0, 0, 0},  {23, 23, 0}, {1, 1, 0},  {2, 2, 2},
                                          {3, 16, 0}, {4, 17, 0},  {5, 18, 0}, CINE_PARAM_END};

// Indexed by statement number, and the numbers in a list's name are the indexes it stands at. The
// trailing counts run four behind the index: the entry marked 5 is LIST_9 at index 9, and the one
// marked 90 is the last, index 94. An entry added or removed in the middle would shift every later
// statement onto a wrong list.
constexpr const CineStatementParam* s_statements[CINE_STATEMENTS] = {
    nullptr,
    LIST_1_27_54,
    nullptr,
    nullptr,
    nullptr,  // 0
    nullptr,
    nullptr,
    nullptr,
    LIST_8,
    LIST_9,  // 5
    LIST_10_11_82_85,
    LIST_10_11_82_85,
    LIST_12,
    LIST_13,
    LIST_14_16_18,  // 10
    LIST_15_17_19,
    LIST_14_16_18,
    LIST_15_17_19,
    LIST_14_16_18,
    LIST_15_17_19,  // 15
    LIST_20,
    LIST_21,
    LIST_22,
    LIST_23,
    LIST_24,  // 20
    LIST_25,
    LIST_26,
    LIST_1_27_54,
    LIST_28,
    LIST_29_30,  // 25
    LIST_29_30,
    LIST_31,
    LIST_32,
    LIST_33,
    LIST_34,  // 30
    nullptr,
    nullptr,
    LIST_37,
    nullptr,
    nullptr,  // 35
    LIST_40,
    LIST_41,
    nullptr,
    nullptr,
    LIST_44,  // 40
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // 45
    LIST_50_51_55_56_58,
    LIST_50_51_55_56_58,
    LIST_52_53,
    LIST_52_53,
    LIST_1_27_54,  // 50
    LIST_50_51_55_56_58,
    LIST_50_51_55_56_58,
    LIST_57,
    LIST_50_51_55_56_58,
    nullptr,  // 55
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // 60
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // 65
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // 70
    nullptr,
    LIST_76,
    nullptr,
    nullptr,
    nullptr,  // 75
    nullptr,
    nullptr,
    LIST_10_11_82_85,
    LIST_83_89_90,
    LIST_84,  // 80
    LIST_10_11_82_85,
    LIST_86,
    nullptr,
    nullptr,
    LIST_83_89_90,  // 85
    LIST_83_89_90,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // 90
};

}  // namespace

// The result points into constant tables that last as long as the program, so nobody frees it.
// Callers test for null first (statements 0 and 2, for example), then walk the entries up to
// CINE_PARAM_END, as no length is returned.
const CineStatementParam* CinematicGetStatement(uint32_t statement) {
    ASSERT_TEXT(statement < CINE_STATEMENTS, "statement < CINE_STATEMENTS");
    // Statements that share a list get the same pointer, as 1, 27 and 54 do, so the pointer does
    // not identify the statement.
    return s_statements[statement];
}
