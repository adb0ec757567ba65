// Name tables and the bounding-cylinder defaults of the model file format.
#include "Engine/Model/MdlFormat.h"

void MdlBoundsByKind(const MdlBounds* records, unsigned count, MdlBounds out[MDL_BOUNDS_KINDS]) {
    unsigned next = 0;
    for (uint32_t kind = 0; kind < MDL_BOUNDS_KINDS; ++kind) {
        if (!count) {
            out[kind] = MdlBounds{kind, MDL_BOUNDS_DEFAULT_RADIUS, MDL_BOUNDS_DEFAULT_UPPER,
                                  MDL_BOUNDS_DEFAULT_LOWER};
        } else if (next < count && records[next].kind == kind) {
            out[kind] = records[next++];
        } else {
            out[kind] = records[0];
            out[kind].kind = kind;
        }
    }
}

void CMdlNameTable::Add(const char16_t* name, unsigned chars) {
    m_starts.Add(m_text.Count());
    if (chars)
        m_text.Append(name, chars);
    m_text.Add(0);
}

bool MdlReadNameTable(CMdlCursor* cursor, CMdlNameTable* table) {
    table->Clear();
    uint32_t count = cursor->U32();
    // Each name takes at least its terminator: a count beyond that cannot be
    // present, and is refused before anything is sized by it.
    if (cursor->Failed() || count > cursor->Left() / 2)
        return false;
    TArray<char16_t> name;
    for (uint32_t i = 0; i < count; ++i) {
        name.SetCount(0);
        for (;;) {
            uint16_t ch = cursor->U16();
            if (cursor->Failed()) {
                table->Clear();
                return false;
            }
            if (!ch)
                break;
            name.Add(char16_t(ch));
        }
        table->Add(name.Ptr(), name.Count());
    }
    return true;
}

void MdlWriteNameTable(TArray<uint8_t>* out, const CMdlNameTable& table) {
    MdlPut32(out, table.Count());
    for (unsigned i = 0; i < table.Count(); ++i) {
        for (const char16_t* p = table.Name(i); *p; ++p)
            MdlPut16(out, uint16_t(*p));
        MdlPut16(out, 0);
    }
}
