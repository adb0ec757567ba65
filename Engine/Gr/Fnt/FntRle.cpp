/*
 * Decodes glyph records nibble by nibble and writes them back in the same code. Begin reads the
 * header and loads the first span; after that the pixels leave through NextSpan, Skip or Decode,
 * which share one cursor and one count of remaining pixels. Any broken read ends in Fail, which
 * stops all of them until the next Begin. The walk measures one record after another to find where
 * the next one starts, and the encoder mirrors the reader's number and run codes.
 */
#include "Engine/Gr/Fnt/FntRle.h"

#include "Base/Os/ErrDump.h"

#include <cstring>

const uint8_t FNT_LEVELS[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                                198, 206, 214, 222, 231, 239, 247, 255};

// Zeroes the counts as well, so that loops on the remaining pixels end; returns false so that
// callers can return its result directly.
bool FntRle::Fail() {
    m_failed = true;
    m_remaining = 0;
    m_spanCount = 0;
    return false;
}

inline bool FntRle::Cursor::Nibble(uint32_t* nibble) {
    if (pos >= end)
        return false;
    uint8_t byte = data[pos >> 1];
    *nibble = (pos & 1) ? byte >> 4 : byte & 0xF;
    ++pos;
    return true;
}

inline bool FntRle::Cursor::Run(uint32_t* length) {
    uint32_t a;
    if (!Nibble(&a))
        return false;
    uint32_t total = a + 1;
    // A nibble of 15 says that another follows: 15, 3 is a run of 19 and 15, 15, 0 a run of 31.
    // The bound inside the loop also keeps total from overflowing on endless 15s.
    while (a == 15) {
        if (!Nibble(&a))
            return false;
        total += a;
        // No glyph has more pixels than this; a longer run is garbage.
        if (total > FNT_MAX_GLYPH_SIDE * FNT_MAX_GLYPH_SIDE)
            return false;
    }
    *length = total;
    return true;
}

bool FntRle::ReadNibble(uint32_t* nibble) {
    return m_in.Nibble(nibble) || Fail();
}

bool FntRle::ReadNumber(uint32_t* value) {
    uint32_t n, a;
    if (!ReadNibble(&n))
        return false;
    if (n < 8) {
        *value = n;
        return true;
    }
    if (!ReadNibble(&a))
        return false;
    if (a < 15) {
        *value = (n & 7) | a << 3;
        return true;
    }
    // A second nibble of 15 is an escape to two more nibbles, 11 bits in all: 200 is stored as 8,
    // 15, 9, 1 and read as 0 + 9 * 8 + 1 * 128.
    uint32_t b, c;
    if (!ReadNibble(&b) || !ReadNibble(&c))
        return false;
    *value = (n & 7) | b << 3 | c << 7;
    return true;
}

bool FntRle::ReadRun(uint32_t* length) {
    return m_in.Run(length) || Fail();
}

bool FntRle::LoadSpan() {
    uint32_t length = 1;
    if (m_rleType == FNT_RLE_GREY) {
        uint32_t index;
        if (!ReadNibble(&index))
            return false;
        if ((index == 0 || index == 15) && !ReadRun(&length))
            return false;
        m_value = FNT_LEVELS[index];
    } else {
        if (!ReadRun(&length))
            return false;
        // Spans alternate, starting with the type's level.
        m_value = uint8_t(255 - m_value);
    }
    if (length > m_remaining)
        return Fail();
    m_spanCount = length;
    return true;
}

bool FntRle::Begin(const uint8_t* data, uint32_t bytes, uint32_t offset) {
    ASSERT_TEXT(bytes < 0x80000000u, "records are counted in nibbles");
    // An offset past the data is never doubled, which could overflow; the position goes beyond the
    // end instead, so that no nibble can be read from it.
    m_in = {data, offset <= bytes ? offset * 2 : bytes * 2 + 1, bytes * 2};
    m_start = offset;
    m_failed = false;
    m_remaining = 0;
    m_spanCount = 0;
    uint32_t top, w, h, type;
    if (offset > bytes || !ReadNumber(&top) || !ReadNumber(&w) || !ReadNumber(&h) ||
        !ReadNibble(&type))
        return Fail();
    // The header holds each side minus one, so 255 is the largest value accepted and w + 1 stays
    // within 256.
    if (w >= FNT_MAX_GLYPH_SIDE || h >= FNT_MAX_GLYPH_SIDE)
        return Fail();
    if (type != FNT_RLE_TWO_LEVEL_DARK && type != FNT_RLE_GREY && type != FNT_RLE_TWO_LEVEL_BRIGHT)
        return Fail();
    m_top = top;
    m_width = w + 1;
    m_height = h + 1;
    m_rleType = type;
    m_remaining = m_width * m_height;
    // Two-level spans flip before use: start from the complement.
    m_value = uint8_t(255 - FNT_LEVELS[type]);
    // Needs m_remaining and m_value set: the span is checked against the first, and a two-level
    // span flips the second. Type 0 starts from 255 and so yields 0 first.
    return LoadSpan();
}

bool FntRle::NextSpan(uint8_t* value, uint32_t* count) {
    if (m_failed || !m_remaining)
        return false;
    if (!m_spanCount && !LoadSpan())
        return false;
    *value = m_value;
    *count = m_spanCount;
    m_remaining -= m_spanCount;
    m_spanCount = 0;
    return true;
}

bool FntRle::Skip(uint32_t pixels) {
    if (m_failed || pixels > m_remaining)
        return Fail();
    while (pixels) {
        if (!m_spanCount && !LoadSpan())
            return false;
        uint32_t take = pixels < m_spanCount ? pixels : m_spanCount;
        m_spanCount -= take;
        m_remaining -= take;
        pixels -= take;
    }
    return true;
}

bool FntRle::Decode(uint8_t* pixels) {
    if (m_failed)
        return false;
    // Begin, or a Skip that stopped inside a span, leaves pixels whose nibbles are already
    // consumed; they go out before the cursor is read again.
    if (m_spanCount) {
        std::memset(pixels, m_value, m_spanCount);
        pixels += m_spanCount;
        m_remaining -= m_spanCount;
        m_spanCount = 0;
    }
    // The span loop on a local cursor: the decoder's hot path.
    Cursor in = m_in;
    uint32_t remaining = m_remaining;
    bool grey = m_rleType == FNT_RLE_GREY;
    uint8_t value = m_value;
    while (remaining) {
        uint32_t length = 1;
        if (grey) {
            uint32_t index;
            if (!in.Nibble(&index))
                return Fail();
            value = FNT_LEVELS[index];
            if (index != 0 && index != 15) {
                *pixels++ = value;
                --remaining;
                continue;
            }
        } else {
            value = uint8_t(255 - value);
        }
        if (!in.Run(&length) || length > remaining)
            return Fail();
        std::memset(pixels, value, length);
        pixels += length;
        remaining -= length;
    }
    // The local state is stored back only when the glyph is complete, so EndOffset then gives the
    // true end of the record.
    m_in = in;
    m_value = value;
    m_remaining = 0;
    return true;
}

uint32_t FntRle::MeasureRecord() {
    if (!Skip(m_remaining))
        return 0;
    // A record takes at least five nibbles, so its length is never 0 and 0 is free to mean broken.
    return EndOffset() - m_start;
}

FntWalkEnd FntRleWalk(const uint8_t* data, uint32_t bytes, uint32_t maxRecords,
                      TArray<uint32_t>* offsets, uint32_t* stopOffset) {
    uint32_t offset = 0;
    FntWalkEnd end = FNT_WALK_DONE;
    while (offset < bytes) {
        // Tested only while bytes are left: data that ends exactly with record maxRecords is still
        // done.
        if (offsets->Count() >= maxRecords) {
            end = FNT_WALK_TOO_MANY;
            break;
        }
        FntRle rle;
        uint32_t length = rle.Begin(data, bytes, offset) ? rle.MeasureRecord() : 0;
        if (!length) {
            end = FNT_WALK_BAD_RECORD;
            break;
        }
        offsets->Add(offset);
        offset += length;
    }
    *stopOffset = offset;
    return end;
}

uint32_t FntRleNearestLevel(uint8_t coverage) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 16; ++i) {
        int d = int(coverage) - int(FNT_LEVELS[i]);
        int b = int(coverage) - int(FNT_LEVELS[best]);
        // The strict comparison gives a tie to the lower level: coverage 51 lies as far from 0 as
        // from 102 and becomes index 0.
        if (d * d < b * b)
            best = i;
    }
    return best;
}

void FntNibbleWriter::Nibble(uint32_t nibble) {
    ASSERT_TEXT(nibble < 16, "a nibble has four bits");
    if (m_high)
        m_out->Top() = uint8_t(m_out->Top() | nibble << 4);
    else
        m_out->Add(uint8_t(nibble));
    // The low nibble added the byte with a zero high half, so a record of odd length is already
    // padded and the next writer starts on a fresh byte.
    m_high = !m_high;
}

void FntNibbleWriter::Number(uint32_t value) {
    ASSERT_TEXT(value < 2048, "the number code holds 11 bits");
    if (value < 8) {
        Nibble(value);
    } else if (value < 120) {
        Nibble(8 | (value & 7));
        Nibble(value >> 3);
    } else {
        // From 120 on, value >> 3 would reach 15 in the short form, which is the escape; 119 is
        // the last value in two nibbles.
        Nibble(8 | (value & 7));
        Nibble(15);
        Nibble(value >> 3 & 15);
        Nibble(value >> 7);
    }
}

void FntNibbleWriter::Run(uint32_t length) {
    ASSERT_TEXT(length >= 1, "a run covers at least one pixel");
    if (length <= 15) {
        Nibble(length - 1);
        return;
    }
    Nibble(15);
    length -= 16;
    for (; length >= 15; length -= 15)
        Nibble(15);
    // The closing nibble is written even when it is 0, because a 15 before it promises another: a
    // run of 16 is 15, 0.
    Nibble(length);
}

void FntRleEncode(const uint8_t* coverage, uint32_t width, uint32_t height, uint32_t top,
                  TArray<uint8_t>* out) {
    ASSERT_TEXT(width && width <= FNT_MAX_GLYPH_SIDE && height && height <= FNT_MAX_GLYPH_SIDE,
                "glyph sides are 1 to 256");
    uint32_t pixels = width * height;
    TArray<uint8_t> levels;
    levels.SetCount(pixels);
    bool twoLevel = true;
    for (uint32_t i = 0; i < pixels; ++i) {
        levels[i] = uint8_t(FntRleNearestLevel(coverage[i]));
        twoLevel &= levels[i] == 0 || levels[i] == 15;
    }
    FntNibbleWriter w(out);
    w.Number(top);
    w.Number(width - 1);
    w.Number(height - 1);
    if (twoLevel) {
        uint32_t type = levels[0] == 15 ? FNT_RLE_TWO_LEVEL_BRIGHT : FNT_RLE_TWO_LEVEL_DARK;
        w.Nibble(type);
        // Each run extends as far as the level lasts, so neighbouring runs differ and the
        // decoder's flip between the two levels matches them.
        for (uint32_t i = 0; i < pixels;) {
            uint32_t end = i;
            while (end < pixels && levels[end] == levels[i])
                ++end;
            w.Run(end - i);
            i = end;
        }
        return;
    }
    w.Nibble(FNT_RLE_GREY);
    for (uint32_t i = 0; i < pixels;) {
        uint32_t level = levels[i];
        if (level != 0 && level != 15) {
            w.Nibble(level);
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < pixels && levels[end] == level)
            ++end;
        w.Nibble(level);
        w.Run(end - i);
        i = end;
    }
}
