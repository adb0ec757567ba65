// A fixed-advance stand-in for the frame text under the marked-up text's
// markup pass: every character is 8 units wide, the frame's style 16 high
// and style k 16 + 8k; lines break at any character. It records every
// piece and image it is handed as one line of text, for tables and goldens
// of the pass without fonts or frames. Shared by the control's tests and
// its fuzz target.
#pragma once

#include "Engine/Controls/CtlTextMl.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

class CCtlTextMlFixed {
public:
    static constexpr float ADVANCE = 8;
    static constexpr float HEIGHT = 16;

    struct Piece {
        std::string text;
        float x, y;  // the first character's left and its line's top
        uint32_t flags;
        uint32_t color;
        int32_t style;
        int32_t linkId;  // -1 outside links
    };
    std::vector<Piece> pieces;
    std::vector<std::string> images;
    std::vector<uint32_t> existingFiles;
    uint32_t textCalls = 0;

    CtlTextMlOps Ops() {
        return CtlTextMlOps{this, StyleHeight, Text, Image, FileExists, FindStyle};
    }

    // A pass over text in a width x height area with the control's initial state.
    void Run(const std::u16string& text, float width, float height,
             TArray<CtlTextMlDiag>* diags = nullptr, uint32_t imageCount = 0,
             float bounds[4] = nullptr) {
        CtlTextMlPass pass{};
        pass.text = text.c_str();
        pass.length = uint32_t(text.size());
        pass.area[2] = width;
        pass.area[3] = height;
        pass.baseHeight = HEIGHT;
        pass.initial = CtlTextMlDefaultState();
        pass.imageCount = imageCount;
        pass.bulletSize[0] = pass.bulletSize[1] = 8;
        pass.diags = diags;
        float own[4];
        CtlTextMlMarkup(pass, Ops(), bounds ? bounds : own);
    }

    // Every piece and image as lines.
    std::string Dump() const {
        std::string out;
        char line[256];
        for (const Piece& piece : pieces) {
            std::snprintf(line, sizeof(line),
                          "piece '%s' at (%.1f %.1f) flags=0x%x color=0x%08x style=%d link=%d\n",
                          piece.text.c_str(), piece.x, piece.y, piece.flags, piece.color,
                          piece.style, piece.linkId);
            out += line;
        }
        for (const std::string& image : images)
            out += image + "\n";
        return out;
    }

private:
    static float StyleHeight(void*, int32_t style) {
        return style < 0 ? HEIGHT : HEIGHT + ADVANCE * float(style % 8);
    }
    static uint32_t Text(void* user, const CtlTextMlPiece& piece, float pen[2], float bounds[4]) {
        auto* self = static_cast<CCtlTextMlFixed*>(user);
        ++self->textCalls;
        const float* area = piece.area;
        const float h = piece.lineHeight;
        uint32_t used = 0;
        bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
        Piece current{};
        bool open = false;
        const auto flush = [&] {
            if (!open)
                return;
            self->pieces.push_back(current);
            const float r[4] = {current.x, current.y - h,
                                current.x + ADVANCE * float(current.text.size()), current.y};
            if (!(bounds[0] < bounds[2])) {
                for (int k = 0; k < 4; ++k)
                    bounds[k] = r[k];
            } else {
                bounds[0] = std::min(bounds[0], r[0]);
                bounds[1] = std::min(bounds[1], r[1]);
                bounds[2] = std::max(bounds[2], r[2]);
                bounds[3] = std::max(bounds[3], r[3]);
            }
            open = false;
        };
        while (used < piece.length) {
            const float before[2] = {pen[0], pen[1]};
            if (pen[0] + ADVANCE > area[2] + 0.001f) {
                if (pen[0] <= area[0] + 0.001f)
                    break;  // not even one character fits the width
                flush();
                pen[0] = area[0];
                pen[1] -= h + 2;
            }
            if (pen[1] - h < area[1] - 0.001f) {
                // No room for another line: the pen stays where the text ended.
                pen[0] = before[0];
                pen[1] = before[1];
                break;
            }
            if (!open) {
                current = Piece{"",
                                pen[0],
                                pen[1],
                                piece.state->flags,
                                piece.state->color,
                                piece.state->style,
                                piece.state->link ? piece.state->linkId : -1};
                open = true;
            }
            const char16_t ch = piece.text[used];
            current.text += ch < 0x80 ? char(ch) : '?';
            pen[0] += ADVANCE;
            ++used;
        }
        flush();
        return used;
    }
    static void Image(void* user, const CtlTextMlImage& image) {
        auto* self = static_cast<CCtlTextMlFixed*>(user);
        char line[256];
        std::snprintf(line, sizeof(line),
                      "image %s index=%d file=%u (%.1f %.1f %.1f %.1f) tex (%.2f %.2f %.2f %.2f) "
                      "link=%d",
                      image.bullet ? "bullet" : "picture", int32_t(image.imageIndex), image.fileId,
                      image.rect[0], image.rect[1], image.rect[2], image.rect[3], image.texPos[0],
                      image.texPos[1], image.texEnd[0], image.texEnd[1],
                      image.state && image.state->link ? image.state->linkId : -1);
        self->images.push_back(line);
    }
    static bool FileExists(void* user, uint32_t fileId) {
        for (uint32_t id : static_cast<CCtlTextMlFixed*>(user)->existingFiles)
            if (id == fileId)
                return true;
        return false;
    }
    static int32_t FindStyle(void*, const char16_t* name) {
        const std::u16string text(name);
        if (text == u"Title")
            return 2;
        return -1;
    }
};
