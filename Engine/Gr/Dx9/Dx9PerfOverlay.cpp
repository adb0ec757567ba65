// The performance overlay of the Direct3D 9 back end.
//
// Owns context->perfOverlay: the page table by graph id (entry 0 is always
// empty, so index 0 means no page), the visible flag, the GDI library, and
// each page's samples, geometry and text textures.
//
// Invariants:
// - `current` is 0 or an index of the table; a page exists at it except
//   between a release and the next cycle.
// - A page's series hold `seriesLength` vertices each once laid out (0
//   before), and `ring` < seriesLength whenever seriesLength > 0.
// - Every text texture is a managed-pool texture the page owns; a text
//   whose texture could not be made has none and is not drawn.
#include "Engine/Gr/Dx9/Dx9PerfOverlay.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws graphs of sampled values over the frame, one page at a time, with a legend, scale labels
// and toggles. The first sample of a graph builds its page from the core's definition and renders
// its texts through GDI into textures; later samples overwrite the series in a ring. Drawing picks
// a page if none is current, lays it out when the back buffer size or a toggle changed, and sends
// its lines and text quads to the device. The overlay must have been shown once before samples are
// taken, and a page must have been laid out before it stores any.
const char16_t DX9_OVERLAY_FACE[] = u"Verdana";

namespace {

// XYZRHW positions are already in screen pixels, so the device applies no transform to them; every
// vertex uses z 0 and rhw 1.
constexpr uint32_t kLineFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr uint32_t kTextFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr uint32_t kWhite = 0xFFFFFFFF;
// One label for each tenth of the range, from 10% to 100%; the minimum itself has none.
constexpr uint32_t kLabels = 10;
constexpr uint32_t kLabelChars = 16;
constexpr uint32_t kMaxTextChars = 64;  // of one string drawn into a text texture
constexpr float kPanel = 124;           // the legend's left edge from the right side

// The field order is the one Direct3D prescribes for these format flags: position, rhw, then
// diffuse colour.
struct LineVertex {
    float x, y, z, rhw;
    uint32_t color;
};
// Same order as LineVertex, with the texture coordinates last.
struct TextVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(LineVertex) == 20 && sizeof(TextVertex) == 28, "the formats' strides");

// A text texture of rows of 16 texels and its quads (two triangles each).
struct Text {
    IDirect3DTexture9* texture = nullptr;
    uint32_t height = 0;  // texels
    TArray<TextVertex> quads;
};

// Everything drawn for one graph. MakePage fills in the definition and the names, Layout the
// geometry and scale labels, and AddSample moves the series' y values.
struct Page {
    uint32_t graphId = 0;
    // Column that the next sample overwrites. The columns to its right still show the previous
    // sweep.
    uint32_t ring = 0;
    float left = 0, bottom = 0, right = 0, top = 0;
    // Both start at 0, which no drawable back buffer matches, so the first draw lays the page out.
    uint32_t width = 0, height = 0;  // of the back buffer it was laid out for
    Text headings;                   // rows: title, "Legend", "Toggles"
    Text labels;                     // made at the first layout
    bool labelsMade = false;
    Text names;
    Text toggleNames;
    // MakePage keeps maximum above minimum, so dividing by their difference is possible.
    float minimum = 0, maximum = 1;
    uint32_t seriesCount = 0;
    TArray<uint32_t> colors;
    // Set when a toggle flips; the next draw then rebuilds the lines and quads but keeps the
    // samples.
    bool dirty = false;
    uint32_t toggleCount = 0;
    // Bit i is the state of toggle i, which limits a page to 32 toggles.
    uint32_t toggleMask = 0;
    uint32_t seriesLength = 0;
    TArray<LineVertex> series;  // seriesCount runs of seriesLength
    TArray<LineVertex> lines;   // frame, grid, outlines and check marks (a line list)
};

// Either all pointers are set or none, so a test of `module` is enough before using them.
struct Gdi {
    Dx9Module* module = nullptr;
    PFN_CreateFontW createFont = nullptr;
    PFN_CreateCompatibleDC createDc = nullptr;
    PFN_CreateDIBSection createDib = nullptr;
    PFN_SelectObject select = nullptr;
    PFN_SetTextColor setTextColor = nullptr;
    PFN_SetBkMode setBkMode = nullptr;
    PFN_TextOutW textOut = nullptr;
    PFN_GdiFlush flush = nullptr;
    PFN_DeleteObject deleteObject = nullptr;
    PFN_DeleteDC deleteDc = nullptr;
};

}  // namespace

// Made by the first show command and kept until the context's overlay is destroyed; hiding only
// clears `visible`, so samples go on being recorded.
struct DxPerfOverlay {
    uint32_t current = 0;
    TArray<Page*> pages{64};
    bool visible = false;
    Gdi gdi;
};

namespace {

template <class T>
bool Resolve(Dx9Module* module, const char* name, T* out) {
    *out = reinterpret_cast<T>(Dx9GetProcAddress(module, name));
    return *out != nullptr;
}

void LoadGdi(Gdi* gdi) {
    gdi->module = Dx9LoadLibrary("gdi32.dll");
    if (!gdi->module)
        return;
    bool ok = Resolve(gdi->module, "CreateFontW", &gdi->createFont);
    // The lookup stands before "&& ok", so each name is still looked up after an earlier one
    // failed, and one failure keeps `ok` false.
    ok = Resolve(gdi->module, "CreateCompatibleDC", &gdi->createDc) && ok;
    ok = Resolve(gdi->module, "CreateDIBSection", &gdi->createDib) && ok;
    ok = Resolve(gdi->module, "SelectObject", &gdi->select) && ok;
    ok = Resolve(gdi->module, "SetTextColor", &gdi->setTextColor) && ok;
    ok = Resolve(gdi->module, "SetBkMode", &gdi->setBkMode) && ok;
    ok = Resolve(gdi->module, "TextOutW", &gdi->textOut) && ok;
    ok = Resolve(gdi->module, "GdiFlush", &gdi->flush) && ok;
    ok = Resolve(gdi->module, "DeleteObject", &gdi->deleteObject) && ok;
    ok = Resolve(gdi->module, "DeleteDC", &gdi->deleteDc) && ok;
    // A partial set is thrown away and the struct reset, so later code sees no module and makes no
    // text.
    if (!ok) {
        LogMsg(LOG_ERROR, "Dx9: the overlay's text calls are missing: its text is left out");
        Dx9FreeLibrary(gdi->module);
        *gdi = Gdi{};
    }
}

// A null string counts as empty, and longer ones are cut at the limit.
uint32_t TextLength(const char16_t* text) {
    uint32_t n = 0;
    while (text && n < kMaxTextChars && text[n])
        ++n;
    return n;
}

// Renders `rows` strings (null ones stay empty) into a new texture: white
// texels whose alpha is the text's intensity. False leaves no texture.
void MakeText(DxContext* context, const char16_t* const* strings, uint32_t rows, Text* text) {
    // The height is rounded up to a power of two: 3 rows need 48 texels and get 64, 10 rows need
    // 160 and get 256.
    text->height = 1;
    while (text->height < rows * DX9_OVERLAY_ROW)
        text->height *= 2;
    const Gdi& gdi = context->perfOverlay->gdi;
    IDirect3DTexture9* texture = nullptr;
    // Managed textures survive a device reset, so the texts need not be rendered again afterwards.
    if (FAILED(context->d3dDevice->CreateTexture(DX9_OVERLAY_TEXT_WIDTH, text->height, 1, 0,
                                                 D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                                 nullptr)) ||
        !texture)
        return;
    if (!gdi.module) {
        texture->Release();
        return;
    }
    // Plain antialiasing yields grey levels, with equal red, green and blue, which lets one
    // channel stand for the coverage below.
    const HFONT font =
        gdi.createFont(int32_t(DX9_OVERLAY_ROW), 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                       ANTIALIASED_QUALITY, 0, DX9_OVERLAY_FACE);
    const HDC dc = gdi.createDc(0);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = int32_t(DX9_OVERLAY_TEXT_WIDTH);
    info.bmiHeader.biHeight = -int32_t(text->height);  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The section's pixels are plain memory that `bits` points to, so they can be read without
    // another copy call.
    const HBITMAP bitmap = dc ? gdi.createDib(dc, &info, DIB_RGB_COLORS, &bits, 0, 0) : 0;
    bool drawn = false;
    if (font && dc && bitmap && bits) {
        // The previous objects are remembered because GDI does not properly delete a bitmap or
        // font that is still selected into a context.
        const HGDIOBJ oldBitmap = gdi.select(dc, bitmap);
        const HGDIOBJ oldFont = gdi.select(dc, font);
        // Black background turns into alpha 0 below, so only the glyphs will show.
        std::memset(bits, 0, size_t(DX9_OVERLAY_TEXT_WIDTH) * text->height * 4);
        gdi.setTextColor(dc, 0x00FFFFFF);
        gdi.setBkMode(dc, TRANSPARENT);
        for (uint32_t row = 0; row < rows; ++row)
            if (uint32_t n = TextLength(strings[row]))
                gdi.textOut(dc, 0, int32_t(DX9_OVERLAY_ROW * row), strings[row], int32_t(n));
        // GDI may batch its calls; without the flush the pixels could be read before the text is
        // in them.
        gdi.flush();
        D3DLOCKED_RECT locked{};
        if (!FAILED(texture->LockRect(0, &locked, nullptr, 0)) && locked.pBits) {
            const auto* source = static_cast<const uint32_t*>(bits);
            for (uint32_t y = 0; y < text->height; ++y) {
                // A texture row can be longer than its texels, so each row starts at a multiple of
                // Pitch, while the bitmap's rows are tightly packed.
                auto* dest = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                         size_t(y) * size_t(locked.Pitch));
                for (uint32_t x = 0; x < DX9_OVERLAY_TEXT_WIDTH; ++x) {
                    const uint32_t red =
                        source[size_t(y) * DX9_OVERLAY_TEXT_WIDTH + x] >> 16 & 0xFF;
                    // A half-lit source texel 0x00808080 becomes 0x80FFFFFF: white at half
                    // opacity, which the vertex colour can then tint.
                    dest[x] = red << 24 | 0x00FFFFFF;
                }
            }
            texture->UnlockRect(0);
            drawn = true;
        }
        // Undoes both selections before the objects are deleted.
        gdi.select(dc, oldFont);
        gdi.select(dc, oldBitmap);
    }
    if (bitmap)
        gdi.deleteObject(bitmap);
    if (font)
        gdi.deleteObject(font);
    if (dc)
        gdi.deleteDc(dc);
    // Ownership passes to `text` only when the texels were written; otherwise the texture is
    // released and the text stays without one.
    if (drawn)
        text->texture = texture;
    else
        texture->Release();
}

void FreeText(Text* text) {
    if (text->texture)
        text->texture->Release();
    text->texture = nullptr;
    // The quads go as well, so a freed text has neither a texture nor geometry to draw.
    text->quads.Destroy();
}

void DeletePage(Page* page) {
    FreeText(&page->headings);
    FreeText(&page->labels);
    FreeText(&page->names);
    FreeText(&page->toggleNames);
    delete page;
}

void AddLine(Page* page, float x0, float y0, float x1, float y1, uint32_t color) {
    page->lines.Add({x0, y0, 0, 1, color});
    page->lines.Add({x1, y1, 0, 1, color});
}

void AddBox(Page* page, float x0, float y0, float x1, float y1, uint32_t color) {
    AddLine(page, x0, y0, x1, y0, color);
    AddLine(page, x1, y0, x1, y1, color);
    AddLine(page, x1, y1, x0, y1, color);
    AddLine(page, x0, y1, x0, y0, color);
}

// Row `row` of a text texture as a 128 x 16 quad at (x, y).
void AddQuad(Text* text, uint32_t row, float x, float y, uint32_t color) {
    // The texture coordinates cut out one row: row 2 of a 64-texel texture spans v 0.5 to 0.75.
    // The quad has the row's size in pixels, so texels are not scaled.
    const float w = float(DX9_OVERLAY_TEXT_WIDTH), h = float(DX9_OVERLAY_ROW);
    const float v0 = float(row * DX9_OVERLAY_ROW) / float(text->height);
    const float v1 = float((row + 1) * DX9_OVERLAY_ROW) / float(text->height);
    const TextVertex a{x, y, 0, 1, color, 0, v0}, b{x + w, y, 0, 1, color, 1, v0};
    const TextVertex c{x, y + h, 0, 1, color, 0, v1}, d{x + w, y + h, 0, 1, color, 1, v1};
    // Both triangles share the b-c diagonal and wind the same way, so culling treats them alike.
    for (const TextVertex& v : {a, b, c, b, d, c})
        text->quads.Add(v);
}

void MakeLabels(DxContext* context, Page* page) {
    const float span = page->maximum - page->minimum;
    // A span that is a multiple of 10 has whole steps: 0 to 50 gives 5, 10 and so on without
    // decimals, while 0 to 1 gives 0.10, 0.20.
    const bool whole = std::fmod(span, 10.0f) < 0.01f;
    // Zero-filled and one longer than the copy limit, so each label stays terminated even when
    // cut.
    char16_t text[kLabels][kLabelChars + 1] = {};
    const char16_t* rows[kLabels];
    for (uint32_t i = 1; i <= kLabels; ++i) {
        const float value = page->minimum + (float(i) / 10.0f) * span;
        char narrow[64];
        std::snprintf(narrow, sizeof(narrow), whole ? "%0.0f" : "%0.2f", double(value));
        for (uint32_t c = 0; c < kLabelChars && narrow[c]; ++c)
            text[i - 1][c] = char16_t(narrow[c]);
        rows[i - 1] = text[i - 1];
    }
    MakeText(context, rows, kLabels, &page->labels);
    // Set even if no texture could be made, so a failure is not retried at every layout.
    page->labelsMade = true;
}

// Places the graph at the left, the scale beside it and the legend and toggles at the right. The
// caller must ensure a width above 196, since the unsigned subtraction of 192 would wrap below
// that.
void Layout(DxContext* context, Page* page, uint32_t width, uint32_t height) {
    const bool resized = width != page->width || height != page->height;
    // The graph takes 60% of the height, centred: a height of 1000 gives 600 pixels, from 200 down
    // to 800.
    const uint32_t graphHeight = height * 60 / 100;
    page->left = 4;
    page->right = float(width - 192) + 4;
    // NOLINTNEXTLINE(bugprone-integer-division): the top is a whole pixel on purpose
    page->top = float((height - graphHeight) / 2);
    page->bottom = page->top + float(graphHeight);
    const float left = page->left, right = page->right, top = page->top, bottom = page->bottom;
    // Only a new size rebuilds the series and discards the samples; a toggle change keeps them.
    if (resized) {
        // Samples stand two pixels apart. A width of 1024 gives 416 of them, the last at x = 834,
        // just inside the right edge at 836.
        page->seriesLength = (width - 192) / 2;
        page->series.SetCount(page->seriesCount * page->seriesLength);
        // Every column starts on the bottom edge, so a series is a flat line at the minimum until
        // samples arrive.
        for (uint32_t s = 0; s < page->seriesCount; ++s)
            for (uint32_t k = 0; k < page->seriesLength; ++k)
                page->series[s * page->seriesLength + k] = {4 + 2 * float(k), bottom, 0, 1,
                                                            page->colors[s]};
        page->ring = 0;
        page->width = width;
        page->height = height;
    }
    page->dirty = false;

    // All lines are built again from here; without emptying the list each layout would add a
    // second set.
    page->lines.SetCount(0);
    AddBox(page, left, top, right, bottom, kWhite);
    for (uint32_t i = 1; i <= 9; ++i) {
        const float y = top + (bottom - top) * float(i) / 10.0f;
        AddLine(page, 5, y, right, y, DX9_OVERLAY_GRID);
    }

    if (!page->labelsMade)
        MakeLabels(context, page);
    page->labels.quads.SetCount(0);
    for (uint32_t i = 1; i <= kLabels; ++i) {
        // Label 10 sits at the top edge and label 1 a tenth above the bottom. Subtracting 8, half
        // a row, centres the text on its grid line.
        const float y = top + (bottom - top) * float(kLabels - i) / 10.0f;
        AddQuad(&page->labels, i - 1, right + 1, y - 8, kWhite);
    }

    const float panel = float(width) - kPanel;
    // Text starts on whole pixels, so its texels line up with the screen.
    const float panelX = std::floor(panel), topY = std::floor(top);
    AddBox(page, panel, top, float(width) - 4, top + 16 * float(page->seriesCount), kWhite);
    page->names.quads.SetCount(0);
    for (uint32_t j = 0; j < page->seriesCount; ++j)
        AddQuad(&page->names, j, panelX + 2, topY + 16 * float(j), page->colors[j]);
    page->headings.quads.SetCount(0);
    AddQuad(&page->headings, 0, 5, topY - 16, kWhite);
    AddQuad(&page->headings, 1, panelX + 1, topY - 16, kWhite);

    page->toggleNames.quads.SetCount(0);
    // Without toggles the third heading gets no quad, although its row exists in the texture.
    if (!page->toggleCount)
        return;
    // The toggle box starts 20 pixels below the legend, which leaves room for its 16-pixel
    // heading.
    const float t = top + 16 * float(page->seriesCount) + 20;
    AddQuad(&page->headings, 2, panelX + 1, std::floor(t) - 16, kWhite);
    AddBox(page, panel, t, float(width) - 4, t + 20 * float(page->toggleCount), kWhite);
    for (uint32_t i = 0; i < page->toggleCount; ++i) {
        // Rows are 20 pixels apart with a 16-pixel box in each, leaving a 2-pixel margin above and
        // below.
        const float y = std::floor(t) + 2 + 20 * float(i);
        const float boxLeft = panel + 2, boxRight = panel + 18, boxBottom = y + 16;
        AddBox(page, boxLeft, y, boxRight, boxBottom, kWhite);
        const bool set = page->toggleMask >> i & 1;
        if (set) {
            // The check mark is two strokes: a short one down to a third of the box's width, then
            // a long one up to the right corner.
            const float midX = boxLeft + (boxRight - boxLeft) / 3;
            AddLine(page, boxLeft + 1, y + 8, midX, boxBottom - 2, kWhite);
            AddLine(page, midX, boxBottom - 2, boxRight - 1, y + 1, kWhite);
        }
        AddQuad(&page->toggleNames, i, panelX + 20, y, set ? kWhite : DX9_OVERLAY_TOGGLE_OFF);
    }
}

// A page from the core's definition of its graph, or null when it has none.
Page* MakePage(DxContext* context, uint32_t graphId) {
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    if (!cb.PerfGraphGetInfo)
        return nullptr;
    const char16_t* title = nullptr;
    const char16_t* const* seriesNames = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const uint32_t* colors = nullptr;
    uint32_t seriesCount = 0, toggleCount = 0, toggleMask = 0;
    float range[2] = {0, 1};
    cb.PerfGraphGetInfo(graphId, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount,
                        &toggleNames, &toggleMask);
    // No series means that there is nothing to graph, and it passes without a log entry.
    if (!seriesCount)
        return nullptr;
    // Refused before anything is allocated: the toggles must fit the 32-bit mask, and colours and
    // toggle names are read below without further checks.
    if (seriesCount > DX9_OVERLAY_MAX_SERIES || toggleCount > 32 || !colors ||
        (toggleCount && !toggleNames)) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: graph %u of %u series and %u toggles has no page", graphId,
                      seriesCount, toggleCount);
        return nullptr;
    }
    auto* page = new Page;
    page->graphId = graphId;
    page->seriesCount = seriesCount;
    // The colours are copied because each layout needs them again; the names are only rendered
    // here and not kept.
    page->colors.Append(colors, seriesCount);
    page->minimum = range[0];
    page->maximum = range[1];
    // The negated comparison also catches NaN, and the second test catches a span that overflows
    // to infinity.
    if (!(range[1] > range[0]) || !std::isfinite(range[1] - range[0])) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: graph %u has the range %g..%g: drawn over 0..1", graphId,
                      double(range[0]), double(range[1]));
        page->minimum = 0;
        page->maximum = 1;
    }
    page->toggleCount = toggleCount;
    page->toggleMask = toggleMask;
    MakeText(context, seriesNames, seriesCount, &page->names);
    if (toggleCount)
        MakeText(context, toggleNames, toggleCount, &page->toggleNames);
    // The row order is fixed: Layout refers to these as rows 0, 1 and 2.
    const char16_t* headings[3] = {title, u"Legend", u"Toggles"};
    MakeText(context, headings, 3, &page->headings);
    return page;
}

// `values` must hold one float per series of the page.
void AddSample(Page* page, const float* values) {
    // Before the first layout there are no columns, so samples are dropped until the page has been
    // drawn once.
    if (!page->seriesLength || page->ring >= page->seriesLength)
        return;
    const float span = page->maximum - page->minimum;
    for (uint32_t s = 0; s < page->seriesCount; ++s) {
        float d = (values[s] - page->minimum) / span;
        // NaN is handled first because clamp would let it through; values outside the range stick
        // to the edge.
        d = std::isnan(d) ? 0.0f : std::clamp(d, 0.0f, 1.0f);
        // Screen y grows downward, hence 1 - d: with a range of 0 to 50, top 200 and bottom 800, a
        // value of 20 gives d = 0.4 and y = 560.
        page->series[s * page->seriesLength + page->ring].y =
            page->top + (page->bottom - page->top) * (1 - d);
    }
    // The ring moves once per sample, after all series have written the same column.
    if (++page->ring == page->seriesLength)
        page->ring = 0;
}

bool HasPage(const DxPerfOverlay* overlay, uint32_t index) {
    return index < overlay->pages.Count() && overlay->pages[index];
}

// To the next (or previous) existing page; 0 when there is none.
void Cycle(DxPerfOverlay* overlay, bool backward) {
    // At least 1, because entry 0 is added together with the overlay; the subtraction and the
    // modulo rely on it.
    const uint32_t count = overlay->pages.Count();
    const uint32_t start = std::min(overlay->current, count - 1);
    uint32_t index = start;
    // Steps at least once and stops at a page or after a full turn. With pages 3 and 7 in a table
    // of 8, forward from 7 passes 0, 1 and 2 and lands on 3.
    do
        index = backward ? (index ? index - 1 : count - 1) : (index + 1) % count;
    while (!HasPage(overlay, index) && index != start);
    overlay->current = HasPage(overlay, index) ? index : 0;
}

void DrawText(IDirect3DDevice9* device, const Text& text) {
    if (!text.texture || !text.quads.Count())
        return;
    device->SetTexture(0, text.texture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, text.quads.Count() / 3, text.quads.Ptr(),
                            sizeof(TextVertex));
}

// Opens a scene of its own, so it must be called while no scene is open.
void DrawPage(DxContext* context, Page* page) {
    IDirect3DDevice9* device = context->d3dDevice;
    device->BeginScene();
    device->SetFVF(kLineFvf);
    device->DrawPrimitiveUP(D3DPT_LINELIST, page->lines.Count() / 2, page->lines.Ptr(),
                            sizeof(LineVertex));
    // A strip of n vertices has n - 1 segments, so at least two columns are needed.
    for (uint32_t s = 0; s < page->seriesCount && page->seriesLength > 1; ++s)
        device->DrawPrimitiveUP(D3DPT_LINESTRIP, page->seriesLength - 1,
                                page->series.Ptr() + size_t(s) * page->seriesLength,
                                sizeof(LineVertex));
    device->SetFVF(kTextFvf);
    DrawText(device, page->labels);
    DrawText(device, page->headings);
    DrawText(device, page->names);
    DrawText(device, page->toggleNames);
    // The texture binding's stage cache takes stage 0 to be clear.
    device->SetTexture(0, nullptr);
    device->EndScene();
}

}  // namespace

uint32_t Dx9PerfOverlayShow(DxContext* context, const DdiCmdSetStatsDisplay* cmd) {
    // Both refusals come before any change, so the visible flag keeps its state.
    if (!context->d3dDevice)
        return DDI_RESULT_NO_CONTEXT;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    if (!cmd->show) {
        if (context->perfOverlay)
            context->perfOverlay->visible = false;
        return DDI_RESULT_OK;
    }
    if (!context->perfOverlay) {
        context->perfOverlay = new DxPerfOverlay;
        // Entry 0 has to exist before any Cycle, and it keeps graph 0 from ever being a page.
        context->perfOverlay->pages.Add(nullptr);
        LoadGdi(&context->perfOverlay->gdi);
    }
    context->perfOverlay->visible = true;
    return DDI_RESULT_OK;
}

uint32_t Dx9PerfOverlaySample(DxContext* context, const DdiCmdPerfGraph* cmd) {
    DxPerfOverlay* overlay = context->perfOverlay;
    if (!overlay || !context->d3dDevice)
        return DDI_RESULT_OK;
    const uint32_t id = cmd->graphId;
    const auto* values = DdiAddrGet<const float>(cmd->values);
    // Graph ids index the page table, so the upper limit bounds its growth; 0 is reserved for "no
    // page".
    if (!id || id >= DX9_OVERLAY_MAX_GRAPHS || !values) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: a sample of graph %u refused", id);
        return DDI_RESULT_OK;
    }
    while (overlay->pages.Count() <= id)
        overlay->pages.Add(nullptr);
    // A reference to the slot, taken after the table has grown, so that the new page is stored in
    // the table itself.
    Page*& page = overlay->pages[id];
    if (!page) {
        page = MakePage(context, id);
        // The failure is not remembered: the next sample of this graph asks the core again.
        if (!page)
            return DDI_RESULT_OK;
        const DdiCallbacks& cb = Dx9DdiCallbacks();
        if (cb.IdMarkResident)
            cb.IdMarkResident(context->deviceId, DDI_ID_PERF_GRAPH, id);
    }
    AddSample(page, values);
    return DDI_RESULT_OK;
}

void Dx9PerfOverlayRelease(DxContext* context, uint32_t graphId) {
    DxPerfOverlay* overlay = context->perfOverlay;
    if (!overlay || !HasPage(overlay, graphId))
        return;
    DeletePage(overlay->pages[graphId]);
    overlay->pages[graphId] = nullptr;
    // Runs after the slot was emptied, so it moves to the next remaining page or to 0.
    if (overlay->current == graphId)
        Cycle(overlay, false);
}

void Dx9PerfOverlayDraw(DxContext* context) {
    DxPerfOverlay* overlay = context->perfOverlay;
    if (!overlay || !context->d3dDevice || context->devLost)
        return;
    if (overlay->visible) {
        if (!overlay->current)
            Cycle(overlay, false);
        const uint32_t width = context->backBufferDesc.Width;
        const uint32_t height = context->backBufferDesc.Height;
        // The page needs room for its panel beside at least one sample.
        if (HasPage(overlay, overlay->current) && width > 196 && height >= 2 * DX9_OVERLAY_ROW) {
            Page* page = overlay->pages[overlay->current];
            Dx9ShaderSet2dState(context);
            // A bound vertex shader would take precedence over the fixed vertex formats used here;
            // the context's record is cleared with it so that the two agree.
            if (context->vertexShader) {
                context->d3dDevice->SetVertexShader(nullptr);
                context->vertexShader = nullptr;
            }
            if (page->dirty || width != page->width || height != page->height)
                Layout(context, page, width, height);
            DrawPage(context, page);
        }
    }
    // The page sets its formats directly on the device, so the format recorded in the context no
    // longer holds.
    context->currentFvf = 0;
}

void Dx9PerfOverlayTab(DxContext* context, bool backward) {
    if (context->perfOverlay)
        Cycle(context->perfOverlay, backward);
}

void Dx9PerfOverlayChar(DxContext* context, uint32_t character) {
    DxPerfOverlay* overlay = context->perfOverlay;
    if (!overlay || !HasPage(overlay, overlay->current))
        return;
    uint32_t bit;
    // Digits give bits 0 to 9 and letters continue from 10, so 'a' is 10 and 'v' is 31. The modulo
    // keeps the shift below 32; other characters, capitals included, do nothing.
    if (character >= '0' && character <= '9')
        bit = character - '0';
    else if (character >= 'a' && character <= 'z')
        bit = (character - 'a' + 10) % 32;
    else
        return;
    Page* page = overlay->pages[overlay->current];
    page->toggleMask ^= 1u << bit;
    page->dirty = true;
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    // The core gets the whole new mask, not just the bit that changed.
    if (cb.PerfGraphSetToggles)
        cb.PerfGraphSetToggles(page->graphId, page->toggleMask);
}

void Dx9PerfOverlayDestroy(DxContext* context) {
    DxPerfOverlay* overlay = context->perfOverlay;
    if (!overlay)
        return;
    // Entry 0 and the slots of graphs without a page are null and skipped.
    for (Page* page : overlay->pages)
        if (page)
            DeletePage(page);
    if (overlay->gdi.module)
        Dx9FreeLibrary(overlay->gdi.module);
    delete overlay;
    context->perfOverlay = nullptr;
}

uint32_t Dx9PerfOverlayCurrent(const DxContext* context) {
    return context->perfOverlay ? context->perfOverlay->current : 0;
}
