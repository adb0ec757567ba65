// libFuzzer target: the edit control's text model driven by arbitrary
// typed units, keys, pastes, compositions and settings, as the edit takes
// them from the keyboard, the clipboard and the input method. After every
// record the caret lies inside the text and on a character boundary, the
// length is within the maximum (a composition aside), no pair is split and
// the clauses lie in the text.
//
// Input: [styles u32] then records [op u8][operands]:
//   0 type (u16 unit)        1 move (u8 move, u8 extend)   2 backspace
//   3 delete                 4 paste (u8 n, n x u16)       5 compose (see below)
//   6 set maximum (u16 + 1)  7 select (u16 caret, u16 anchor)
//   8 select all / word (u8) 9 set text (u8 n, n x u16)    10 cut selection
// compose: u16 caret, u16 anchor, u16 cursor, u8 composing, u8 target,
//   u8 n, n x u16 text, u8 clauses, clauses x (u16 start, u16 end, u8 attribute)
#include "fuzz/FuzzUtil.h"

#include "Engine/Controls/CtlEditModel.h"

#include <vector>

namespace {

std::vector<char16_t> CtlEditFuzzUnits(FuzzUtil::CInput& in, uint32_t count) {
    std::vector<char16_t> units(count);
    for (char16_t& unit : units)
        unit = char16_t(in.U16());
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    CCtlEditModel model;
    model.styles = in.U32();
    for (int steps = 0; in.Left() && steps < 4096; ++steps) {
        switch (in.U8() % 11) {
            case 0:
                model.Type(char16_t(in.U16()));
                break;
            case 1: {
                const auto move = ECtlEditMove(in.U8() % 6);
                model.Move(move, (in.U8() & 1) != 0);
                break;
            }
            case 2:
                model.DeleteBack();
                break;
            case 3:
                model.DeleteForward();
                break;
            case 4: {
                const std::vector<char16_t> text = CtlEditFuzzUnits(in, in.U8());
                model.Paste(text.data(), uint32_t(text.size()));
                break;
            }
            case 5: {
                const uint32_t caret = in.U16(), anchor = in.U16(), cursor = in.U16();
                const uint32_t composing = in.U8(), target = in.U8();
                const std::vector<char16_t> text = CtlEditFuzzUnits(in, in.U8());
                const uint32_t clauseCount = in.U8();
                std::vector<uint32_t> clauses;
                for (uint32_t i = 0; i < clauseCount; ++i)
                    clauses.insert(clauses.end(), {in.U16(), in.U16(), in.U8()});
                model.Compose(caret, anchor, cursor, composing, target, text.data(),
                              uint32_t(text.size()), clauses.data(), clauseCount);
                break;
            }
            case 6:
                model.SetMaxChars(uint32_t(in.U16()) + 1);
                break;
            case 7: {
                const uint32_t caret = in.U16(), anchor = in.U16();
                model.Select(caret, anchor);
                break;
            }
            case 8:
                if (in.U8() & 1)
                    model.SelectWord();
                else
                    model.SelectAll();
                break;
            case 9: {
                const std::vector<char16_t> text = CtlEditFuzzUnits(in, in.U8());
                model.SetText(text.data(), uint32_t(text.size()));
                break;
            }
            default:
                model.DeleteSelection();
                break;
        }
        FUZZ_CHECK(model.CheckInvariants());
    }
    return 0;
}
