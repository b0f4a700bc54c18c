/*
 * Draws dialogs with the game's own renderer and works them from window events, packaged as a
 * dialog backend. A modal call builds a Dialog, and Run alternates Show and OsEvents_Pump until
 * HandleEvent sees an answer; the caller then copies out the text or path. A modeless dialog is
 * only stored: DrawModeless paints it and OfferEvent feeds it until its callback fires. Both kinds
 * share DrawOver and Feed, and clicks are tested against the layout of the last draw. Message and
 * Question go to the system backend, and the other modal calls fall back to the headless one
 * without a graphics device.
 */
#include "resource/drawn_dialog.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asset/text_layer.h"
#include "input/window_input.h"
#include "lib/file_find.h"
#include "platform/directory/os_directory.h"
#include "platform/window/os_events.h"
#include "render/d3d_functions.h"
#include "render/d3d_targets.h"
#include "render/draw_state.h"
#include "render/graphics_device.h"
#include "render/primitive_draw.h"
#include "render/render_state_manager.h"
#include "render/shader_table.h"
#include "render/view_state.h"

namespace {

constexpr int32_t kVkBackspace = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkEscape = 0x1B;
constexpr int32_t kVkUp = 0x26, kVkDown = 0x28;
constexpr int32_t kLeftButton = 1;

// Colours are 0xBBGGRR.
constexpr uint32_t kShade = 0x000000, kPanel = 0xF0F0F0, kEdge = 0x404040, kTitleBar = 0x804A1E;
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kFocus = 0xD77800, kButton = 0xDDDDDD, kSelected = 0xF5D7A8;

constexpr float kPad = 12.0f, kGap = 8.0f;
constexpr float kPanelWidth = 460.0f, kButtonWidth = 84.0f;
constexpr int32_t kListRows = 8;

// The far edges are exclusive, so two boxes that touch never both claim a click, and a default
// Rect contains no point.
struct Rect {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Contains(float x, float y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
};

// Built by position as {label, text, secret}, so the order of the members matters. A secret text
// is kept as typed and only drawn as asterisks.
struct Field {
    std::string label;
    std::string text;
    bool secret = false;
};

// Positions in window pixels once Arrange has centred them. line is the height of a text line and
// row that of a list entry; boxes a dialog does not use stay empty.
struct Layout {
    Rect panel, titleBar, list, typeLabel, type, ok, cancel;
    std::vector<Rect> labels, fields;
    float promptY = 0, folderY = 0, line = 0, row = 0;
};

// One dialog on screen. Focus 0 .. fields - 1 is a field; `fields.size()`
// is the file list and `fields.size() + 1` the file type when there are.
struct Dialog {
    std::string title, prompt;
    std::vector<Field> fields;
    size_t focus = 0;
    const char* okLabel = "OK";
    const char* cancelLabel = "Cancel";   // null: no such button
    // File dialogs: the folder listed (ending in '/'), its entries (folders
    // end in '/'), the file types offered and the one chosen, the patterns
    // entries must match and what OK requires.
    bool files = false;
    bool save = false;
    // proposedExtension keeps what the caller asked for; defaultExtension is what a save appends,
    // and ChooseType derives it anew for each type.
    std::string folder, proposedExtension, defaultExtension;
    // Each pair holds the label shown and the patterns, separated by ";".
    std::vector<std::pair<std::string, std::string>> types;
    size_t type = 0;
    std::vector<std::string> patterns, entries;
    // selected is -1 when no entry is chosen; firstShown is the entry in the list's top row.
    int32_t selected = -1, firstShown = 0;
    std::string chosenPath;
    int32_t answer = -1;   // -1 open, 0 cancelled, 1 accepted
    bool shaded = false;
    Layout layout;   // as last drawn: clicks are placed on it
};

// The modal dialog running (the innermost when nested) and the modeless one
// on screen with the game, each at most one.
Dialog* active = nullptr;
std::unique_ptr<Dialog> modeless;
ModelessAnswered modelessAnswered = nullptr;
void (*onWindowClosed)() = nullptr;
// Stays set until the outermost Run ends, so that every nested loop sees it and stops.
bool windowClosed = false;

float LineHeight()
{
    // The minimum of 12 keeps boxes usable with a tiny font and keeps the row height, by which
    // Press divides, above zero.
    return static_cast<float>(std::max(GR_Text_MeasureHeight("W", -1, -1), 12));
}

float TextWidth(const std::string& text)
{
    return static_cast<float>(GR_Text_MeasureWidth(text.c_str(), -1));
}

// Stacks everything downwards from a panel corner at 0,0 with y as the cursor, then shifts it all,
// because the height needed for centring is known only at the end. In a window 800 wide the panel
// is 460 wide and starts at x 170; in one 300 wide it shrinks to 284 and starts at 8.
Layout Arrange(const Dialog& d, float windowWidth, float windowHeight)
{
    Layout l;
    l.line = LineHeight();
    l.row = l.line + 4.0f;
    const float width = std::min(kPanelWidth, windowWidth - 2 * kGap);
    const float inner = width - 2 * kPad;
    float y = l.line + 8.0f + kPad;
    l.promptY = y;
    if (!d.prompt.empty()) y += GR_Text_MeasureHeight(d.prompt.c_str(), -1, static_cast<int32_t>(inner)) + kGap;
    if (d.files) {
        l.folderY = y;
        y += l.line + 4.0f;
        // The extra 4 pixels are a margin of 2 above and below the rows, which DrawDialog and
        // Press both allow for.
        l.list = {kPad, y, kPad + inner, y + kListRows * l.row + 4.0f};
        y = l.list.y2 + kGap;
    }
    // Places a label and the box under it and moves the cursor on. Without a label the label's
    // height is 0 and the box starts at the cursor.
    const auto labelled = [&](bool hasLabel, Rect& label, Rect& box) {
        label = {kPad, y, kPad + inner, y + (hasLabel ? l.line + 2.0f : 0.0f)};
        box = {kPad, label.y2, kPad + inner, label.y2 + l.line + 8.0f};
        y = box.y2 + kGap;
    };
    l.labels.resize(d.fields.size());
    l.fields.resize(d.fields.size());
    for (size_t i = 0; i < d.fields.size(); ++i) labelled(!d.fields[i].label.empty(), l.labels[i], l.fields[i]);
    if (!d.types.empty()) labelled(true, l.typeLabel, l.type);
    const float buttonHeight = l.line + 10.0f;
    l.cancel = {width - kPad - kButtonWidth, y, width - kPad, y + buttonHeight};
    // With no cancel button OK takes its corner. Both boxes then cover the same place, so drawing
    // and clicks must also check cancelLabel.
    l.ok = d.cancelLabel != nullptr ? Rect{l.cancel.x1 - kGap - kButtonWidth, y, l.cancel.x1 - kGap, y + buttonHeight}
                                    : l.cancel;
    const float height = l.ok.y2 + kPad;
    // Never negative, so in a window too small for the panel the title bar stays in view and the
    // bottom is cut off.
    const float left = std::max(0.0f, (windowWidth - width) * 0.5f);
    const float top = std::max(0.0f, (windowHeight - height) * 0.5f);
    const auto move = [&](Rect& r) { r = {r.x1 + left, r.y1 + top, r.x2 + left, r.y2 + top}; };
    l.panel = {0, 0, width, height};
    l.titleBar = {0, 0, width, l.line + 8.0f};
    for (Rect* r : {&l.panel, &l.titleBar, &l.list, &l.typeLabel, &l.type, &l.ok, &l.cancel}) move(*r);
    for (Rect& r : l.labels) move(r);
    for (Rect& r : l.fields) move(r);
    l.promptY += top;
    l.folderY += top;
    return l;
}

// Drops whole characters from the front until the text fits.
std::string Tail(std::string text, float width)
{
    while (!text.empty() && TextWidth(text) > width) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. The cut widens over them so that
        // the rest never starts in the middle of one.
        size_t cut = 1;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        text.erase(0, cut);
    }
    return text;
}

// Removes the trailing continuation bytes and then the lead byte: for C3 A9 the loop drops A9 and
// the last step C3. Empty text stays empty.
void PopLastCharacter(std::string& text)
{
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
}

// Writes 7, 11, 16 or 21 bits as one to four bytes, the lead byte first. U+20AC takes the third
// branch and gives E2 82 AC.
void AppendUtf8(std::string& text, uint32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void Box(const Rect& r, uint32_t colour, bool outline)
{
    // Turns the exclusive far edges into the last pixel covered: a box from 10 to 20 is drawn from
    // 10 to 19, the pixels Contains accepts.
    GR_Draw_RectangleColour(r.x1, r.y1, r.x2 - 1.0f, r.y2 - 1.0f, colour, colour, colour, colour, outline);
}

void Text(float x, float y, const std::string& text, uint32_t colour)
{
    GR_SetColour(colour);
    GR_Text_Draw(x, y, text.c_str(), -1, -1);
}

void Button(const Rect& r, const char* label, bool isDefault)
{
    Box(r, kButton, false);
    Box(r, isDefault ? kFocus : kEdge, true);
    Text((r.x1 + r.x2 - TextWidth(label)) * 0.5f, r.y1 + 5.0f, label, kBlack);
}

// Paints back to front, so each box must come before the text that stands on it. It changes
// nothing in the dialog and relies on the layout made for this same draw.
void DrawDialog(const Dialog& d, const Layout& l)
{
    Box(l.panel, kPanel, false);
    Box(l.panel, kEdge, true);
    Box(l.titleBar, kTitleBar, false);
    Text(l.titleBar.x1 + kPad, l.titleBar.y1 + 4.0f, d.title, kWhite);
    if (!d.prompt.empty()) {
        GR_SetColour(kBlack);
        GR_Text_Draw(l.panel.x1 + kPad, l.promptY, d.prompt.c_str(), -1,
                     static_cast<int32_t>(l.panel.x2 - l.panel.x1 - 2 * kPad));
    }
    if (d.files) {
        Text(l.list.x1, l.folderY, Tail(d.folder, l.list.x2 - l.list.x1), kBlack);
        Box(l.list, kWhite, false);
        Box(l.list, d.focus == d.fields.size() ? kFocus : kEdge, true);
        for (int32_t r = 0; r < kListRows; ++r) {
            const int32_t i = d.firstShown + r;
            if (i >= static_cast<int32_t>(d.entries.size())) break;
            const float y = l.list.y1 + 2.0f + r * l.row;
            // The highlight goes under the entry's text and must be drawn before it.
            if (i == d.selected) Box({l.list.x1 + 2.0f, y, l.list.x2 - 2.0f, y + l.row}, kSelected, false);
            Text(l.list.x1 + 6.0f, y + 2.0f, Tail(d.entries[static_cast<size_t>(i)], l.list.x2 - l.list.x1 - 12.0f),
                 kBlack);
        }
    }
    for (size_t i = 0; i < d.fields.size(); ++i) {
        const Field& f = d.fields[i];
        const Rect& box = l.fields[i];
        if (!f.label.empty()) Text(l.labels[i].x1, l.labels[i].y1, f.label, kBlack);
        Box(box, kWhite, false);
        Box(box, i == d.focus ? kFocus : kEdge, true);
        std::string shown = f.secret ? std::string(f.text.size(), '*') : f.text;
        if (i == d.focus) shown += '|';
        // Tail keeps the end of a long text, so the cursor mark and the characters just typed stay
        // visible.
        Text(box.x1 + 4.0f, box.y1 + 4.0f, Tail(shown, box.x2 - box.x1 - 8.0f), kBlack);
    }
    if (!d.types.empty()) {
        Text(l.typeLabel.x1, l.typeLabel.y1, "Files of type", kBlack);
        Box(l.type, kWhite, false);
        Box(l.type, d.focus == d.fields.size() + 1 ? kFocus : kEdge, true);
        // Which of the types is shown, as the place among them ("2/3").
        const std::string place = std::to_string(d.type + 1) + "/" + std::to_string(d.types.size());
        // The place is set against the right edge first, and the label beside it is cut to end 8
        // pixels before it.
        const float placeX = l.type.x2 - 4.0f - TextWidth(place);
        Text(placeX, l.type.y1 + 4.0f, place, kEdge);
        Text(l.type.x1 + 4.0f, l.type.y1 + 4.0f, Tail(d.types[d.type].first, placeX - l.type.x1 - 12.0f), kBlack);
    }
    Button(l.ok, d.okLabel, true);
    if (d.cancelLabel != nullptr) Button(l.cancel, d.cancelLabel, false);
}

// Draws the dialog over what the screen shows (shaded first when `shade`)
// with the default drawing state, and puts back the state the game was
// drawing with.
void DrawOver(Dialog& d, bool shade)
{
    int32_t width = 0, height = 0;
    Window_GetClientSize(&width, &height);
    // Sends out what the game has batched while the game's own state still applies to it.
    BatchFlush();
    Matrix44 matrices[5];
    std::memcpy(matrices, g_D3DMatrices, sizeof matrices);
    const auto viewport = g_D3DViewport;
    const float depth = g_CurrentDepth;
    const int32_t font = GR_Text_GetFont(), hAlign = g_TextHAlign, vAlign = g_TextVAlign;
    const uint32_t colour = GR_GetColour();
    const double alpha = GR_GetAlpha();
    // Taken before Shader_Reset so that the game's shader can be made pending again afterwards.
    GameShader* shader = Shader_Pending();
    Shader_Reset();
    RenderStateManager::PushStates();
    RenderStateManager::SetDefaults();
    GR_D3D_PushRenderTarget();
    GR_D3D_SetRenderTarget(0, GR_D3D_ScreenTarget());
    // Empties the other target slots so that the dialog is drawn to the screen alone.
    for (int32_t slot = 1; slot < 4; ++slot) GR_D3D_SetRenderTarget(slot, nullptr);
    GR_D3D_ApplyRenderTargets();
    GR_SetViewport(0, 0, width, height);
    Matrix44 identity;
    Matrix_Identity(identity);
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    GR_D3D_SetOrthoProjection(static_cast<float>(width), -static_cast<float>(height), 1.0f, 32000.0f);
    GR_SetDepth(0.0f);
    GR_Text_ResetState(kBlack);
    if (shade) {
        GR_SetAlpha(0.5);
        Box({0, 0, static_cast<float>(width), static_cast<float>(height)}, kShade, false);
        GR_SetAlpha(1.0);
    }
    // Done after the text state is reset, because the arrangement measures text. It is kept in the
    // dialog for Press and OfferEvent.
    d.layout = Arrange(d, static_cast<float>(width), static_cast<float>(height));
    DrawDialog(d, d.layout);
    // The dialog's own batch must go out before the target and states are put back, or it would be
    // drawn with the game's.
    BatchFlush();

    GR_D3D_PopRenderTarget();
    GR_D3D_ApplyRenderTargets();
    RenderStateManager::PopStates();
    Shader_SetPending(shader);
    if (Shader_ChangePending()) Shader_Apply();
    GR_SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    for (int32_t slot : {kMatrixView, kMatrixProjection, kMatrixWorld}) GR_D3D_SetMatrix(slot, matrices[slot]);
    GR_SetDepth(depth);
    GR_Text_SetFont(font);
    g_TextHAlign = hAlign;
    g_TextVAlign = vAlign;
    GR_SetColour(colour);
    GR_SetAlpha(alpha);
}

// A modal dialog over the last frame, shaded once when it first appears.
void Show(Dialog& d)
{
    // Each pass draws over the last picture, so shading every time would keep darkening it: two
    // passes at 0.5 leave a quarter of the brightness.
    DrawOver(d, !d.shaded);
    d.shaded = true;
    GR_D3D_Present();
}

// The trailing slash is the only mark of a folder in the entries, and "../" carries it too. A file
// name cannot contain one.
bool IsFolderEntry(const std::string& entry)
{
    return !entry.empty() && entry.back() == '/';
}

bool Listed(const Dialog& d, const std::string& name)
{
    // No patterns means every file is listed; otherwise one match is enough.
    if (d.patterns.empty()) return true;
    for (const std::string& p : d.patterns)
        if (FileFind_MatchesMask(name.c_str(), p.c_str())) return true;
    return false;
}

// Lists a folder: ".." (below the root), its folders, then its files that
// match the chosen type's patterns, each group in byte order.
void ListFolder(Dialog& d, std::string folder)
{
    if (folder.empty() || folder.back() != '/') folder += '/';
    std::vector<std::string> names;
    // Nothing in the dialog has changed yet, so a folder that cannot be read leaves the old
    // listing and selection in place.
    if (!OsDirectory_List(folder.c_str(), names)) return;
    std::sort(names.begin(), names.end());
    d.folder = folder;
    d.entries.clear();
    if (folder != "/") d.entries.push_back("../");
    for (const std::string& name : names)
        if (OsDirectory_EntryKind((folder + name).c_str(), true) == OsEntryKind::Directory) d.entries.push_back(name + "/");
    for (const std::string& name : names)
        if (OsDirectory_EntryKind((folder + name).c_str(), true) == OsEntryKind::File && Listed(d, name))
            d.entries.push_back(name);
    // The old indexes refer to the list just replaced.
    d.selected = -1;
    d.firstShown = 0;
}

// Going up from "/a/b/" drops the last slash and then everything after the one before it, giving
// "/a/". The entry may refer into d.entries, which ListFolder clears, so it must not be used after
// that call.
void EnterFolder(Dialog& d, const std::string& entry)
{
    std::string folder = d.folder;
    if (entry == "../") {
        folder.pop_back();
        folder.erase(folder.rfind('/') + 1);
    } else {
        folder += entry;
    }
    ListFolder(d, folder);
}

// Chooses file type `index` (wrapping around): its patterns (separated by
// ";") list the folder again, and a save dialog that proposes an extension
// proposes the type's own when its first pattern names one ("*.txt").
void ChooseType(Dialog& d, size_t index)
{
    if (d.types.empty()) return;
    d.type = index % d.types.size();
    const std::string& patterns = d.types[d.type].second;
    d.patterns.clear();
    // Splits at ";" and skips empty pieces. For "*.txt;*.md" the ends are 5 and 10, and the start
    // of 11 then stops the loop.
    for (size_t at = 0; at <= patterns.size();) {
        const size_t end = std::min(patterns.find(';', at), patterns.size());
        if (end > at) d.patterns.push_back(patterns.substr(at, end - at));
        at = end + 1;
    }
    // Starts from the caller's extension so that one taken from an earlier type does not linger.
    d.defaultExtension = d.proposedExtension;
    if (!d.proposedExtension.empty() && !d.patterns.empty()) {
        const std::string& first = d.patterns.front();
        const size_t dot = first.find('.');
        // "*.txt" yields "txt", while "*.*" has a wildcard after the dot and leaves the proposed
        // extension.
        if (first.rfind("*.", 0) == 0 && first.find_first_of("*?", dot) == std::string::npos)
            d.defaultExtension = first.substr(dot + 1);
    }
    // While a file dialog is being set up the folder is still empty, and the first listing is left
    // to FileDialog.
    if (!d.folder.empty()) ListFolder(d, d.folder);
}

// Up and Down on the file type, or a click on it.
void StepType(Dialog& d, int32_t step)
{
    // Adding the count before taking 1 away keeps the unsigned index from going below zero: with
    // three types, up from 0 gives 2.
    if (!d.types.empty()) ChooseType(d, step < 0 ? d.type + d.types.size() - 1 : d.type + 1);
}

void Select(Dialog& d, int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(d.entries.size())) return;
    d.selected = index;
    // Scrolls just far enough to show the entry among the 8 rows. Selecting 10 with 0 at the top
    // moves the top to 3; selecting 2 with 5 at the top moves it to 2.
    d.firstShown = std::clamp(d.firstShown, index - kListRows + 1, index);
    const std::string& entry = d.entries[static_cast<size_t>(index)];
    // Field 0 is the file name. Only file dialogs have entries, and FileDialog gives them that
    // field.
    if (!IsFolderEntry(entry)) d.fields[0].text = entry;
}

// Declared ahead because a save dialog's OK runs a second dialog from inside the first one's event
// handling.
bool Run(Dialog& d);

// Asked before a save dialog takes a file that exists; true for Yes.
bool ReplaceConfirmed(const Dialog& d, const std::string& path)
{
    Dialog ask;
    ask.title = d.title;
    ask.prompt = path.substr(path.rfind('/') + 1) + " already exists.\nDo you want to replace it?";
    ask.okLabel = "Yes";
    ask.cancelLabel = "No";
    // If the question cannot be run or the window closes, this counts as No and the file is not
    // taken.
    return Run(ask) && ask.answer == 1;
}

// OK on a file dialog: a folder (selected, or named) is entered; an open
// dialog takes only a file that exists; a save dialog adds the default
// extension to a name without one, needs the folder to exist and asks
// before it replaces a file.
void AcceptFile(Dialog& d)
{
    // A selected folder counts only while the list has the focus; elsewhere the text in the name
    // field decides. Every return that leaves d.answer alone keeps the dialog open.
    if (d.focus == d.fields.size() && d.selected >= 0 && IsFolderEntry(d.entries[static_cast<size_t>(d.selected)])) {
        EnterFolder(d, d.entries[static_cast<size_t>(d.selected)]);
        return;
    }
    std::string name = d.fields[0].text;
    if (name.empty()) return;
    // A name starting with "/" is a full path; others go under the listed folder, which ends in
    // "/". The path therefore always contains a slash for the searches below.
    std::string path = name[0] == '/' ? name : d.folder + name;
    const OsEntryKind kind = OsDirectory_EntryKind(path.c_str(), true);
    if (kind == OsEntryKind::Directory) {
        d.fields[0].text.clear();
        ListFolder(d, path);
        return;
    }
    if (!d.save) {
        if (kind != OsEntryKind::File) return;
    } else {
        const size_t slash = path.rfind('/');
        // Looks for a dot only after the last slash, so with "txt" the path "/a.b/save" becomes
        // "/a.b/save.txt".
        if (!d.defaultExtension.empty() && path.find('.', slash + 1) == std::string::npos)
            path += "." + d.defaultExtension;
        if (OsDirectory_EntryKind(path.substr(0, slash + 1).c_str(), true) != OsEntryKind::Directory) return;
        // The kind is asked for again because the extension may have changed the path.
        if (OsDirectory_EntryKind(path.c_str(), true) != OsEntryKind::None && !ReplaceConfirmed(d, path)) return;
    }
    d.chosenPath = path;
    d.answer = 1;
}

void Accept(Dialog& d)
{
    if (d.files) AcceptFile(d);
    else d.answer = 1;
}

// Cancel, or No; nothing where the dialog has neither.
void Decline(Dialog& d)
{
    if (d.cancelLabel != nullptr) d.answer = 0;
}

// The number of stops Tab goes through, numbered as Dialog's focus is: the fields, then the list,
// then the type.
size_t FocusCount(const Dialog& d)
{
    return d.fields.size() + (d.files ? 1 : 0) + (d.types.empty() ? 0 : 1);
}

// Tests the click against the last drawn layout. The buttons return at once, since they may answer
// the dialog or replace its listing.
void Press(Dialog& d, float x, float y)
{
    const Layout& l = d.layout;
    if (l.ok.Contains(x, y)) return Accept(d);
    if (d.cancelLabel != nullptr && l.cancel.Contains(x, y)) return Decline(d);
    for (size_t i = 0; i < l.fields.size(); ++i)
        if (l.fields[i].Contains(x, y)) d.focus = i;
    if (!d.types.empty() && l.type.Contains(x, y)) {
        d.focus = d.fields.size() + 1;
        StepType(d, 1);
    }
    if (!d.files || !l.list.Contains(x, y)) return;
    d.focus = d.fields.size();
    // Takes off the 2 pixel margin and divides by the row height: 45 pixels into the list with
    // rows of 20 is row 2, added to firstShown. An index past the end equals no selection, and
    // Select ignores it.
    const int32_t index = d.firstShown + static_cast<int32_t>((y - l.list.y1 - 2.0f) / l.row);
    // A second click on a selected folder enters it.
    if (index == d.selected && IsFolderEntry(d.entries[static_cast<size_t>(index)]))
        EnterFolder(d, d.entries[static_cast<size_t>(index)]);
    else
        Select(d, index);
}

void KeyDown(Dialog& d, int32_t key)
{
    const bool onField = d.focus < d.fields.size();
    switch (key) {
    case kVkBackspace:
        if (onField) PopLastCharacter(d.fields[d.focus].text);
        break;
    case kVkTab:
        // A dialog with no fields or list has no stops, and the test avoids a remainder by zero.
        if (FocusCount(d) > 0) d.focus = (d.focus + 1) % FocusCount(d);
        break;
    case kVkReturn: Accept(d); break;
    case kVkEscape: Decline(d); break;
    case kVkUp:
    case kVkDown:
        if (d.files && d.focus == d.fields.size() + 1) StepType(d, key == kVkUp ? -1 : 1);
        else if (d.files) Select(d, std::max(0, d.selected + (key == kVkUp ? -1 : 1)));
        break;
    default: break;
    }
}

// What the keyboard and the mouse give a dialog; false for the events it
// does not take.
bool Feed(Dialog& d, const OsEvent& e)
{
    switch (e.kind) {
    case OsEventKind::Char:
        // Codes below 32 are control characters such as Backspace and Return, which KeyDown
        // handles; they must not end up in the text.
        if (e.codePoint >= 32 && d.focus < d.fields.size()) AppendUtf8(d.fields[d.focus].text, e.codePoint);
        return true;
    case OsEventKind::KeyDown: KeyDown(d, e.key); return true;
    case OsEventKind::ButtonDown:
        if (e.button == kLeftButton) Press(d, static_cast<float>(e.x), static_cast<float>(e.y));
        return true;
    default: return false;
    }
}

// Stops the pump once the dialog is answered or the window closed; later
// events stay queued.
bool HandleEvent(const OsEvent& e)
{
    // Needs a running modal dialog: Run sets active before it pumps, and OfferEvent checks it
    // first.
    Dialog& d = *active;
    if (e.kind == OsEventKind::Quit || e.kind == OsEventKind::Close) windowClosed = true;
    else Feed(d, e);
    return d.answer >= 0 || windowClosed;
}

// Runs the dialog until it is answered; false when nothing can be drawn.
// Closing the window cancels every dialog running.
bool Run(Dialog& d)
{
    // Tested before any state is touched, so a caller told false can turn to the headless backend.
    if (!GR_D3D_HasDevice()) return false;
    Dialog* outer = active;
    active = &d;
    while (d.answer < 0 && !windowClosed) {
        Show(d);
        // Asked again because presenting can itself pump events, which reach the dialog through
        // OfferEvent and may already have answered it.
        if (d.answer < 0) OsEvents_Pump(HandleEvent);
    }
    if (d.answer < 0) d.answer = 0;
    active = outer;
    // Only the outermost dialog reports the closing. The flag is cleared and active restored
    // first, so the callback finds no dialog running.
    if (outer == nullptr && windowClosed) {
        windowClosed = false;
        if (onWindowClosed) onWindowClosed();
    }
    return true;
}

// The drawn form of a message, question, text or login dialog.
Dialog MakeDialog(const ModelessDialog& m)
{
    Dialog d;
    d.title = m.title;
    d.prompt = m.prompt;
    switch (m.kind) {
    // With no cancel label Decline does nothing, so Escape cannot close a message.
    case ModelessKind::Message: d.cancelLabel = nullptr; break;
    case ModelessKind::Question:
        d.okLabel = "Yes";
        d.cancelLabel = "No";
        break;
    case ModelessKind::Input: d.fields = {{"", m.text, false}}; break;
    // The order matters: Login and the modeless callback read the user name from field 0 and the
    // password from field 1.
    case ModelessKind::Login: d.fields = {{"Username", m.text, false}, {"Password", m.password, true}}; break;
    }
    return d;
}

// Gives empty text for a field the dialog does not have, so the modeless callback can be handed
// two texts for every kind.
std::string FieldText(const Dialog& d, size_t i)
{
    return i < d.fields.size() ? d.fields[i].text : std::string();
}

void Message(const char* title, const char* text)
{
    DialogBackend_System().message(title, text);
}

bool Question(const char* title, const char* prompt)
{
    return DialogBackend_System().question(title, prompt);
}

bool Input(const char* title, const char* prompt, std::string& text)
{
    Dialog d = MakeDialog({ModelessKind::Input, title != nullptr ? title : "", prompt != nullptr ? prompt : "", text, {}});
    if (!Run(d)) return DialogBackend_Headless().input(title, prompt, text);
    // On cancel the caller's text is left as it was.
    if (d.answer != 1) return false;
    text = FieldText(d, 0);
    return true;
}

bool Login(std::string& user, std::string& password)
{
    Dialog d = MakeDialog({ModelessKind::Login, "Login", {}, user, password});
    if (!Run(d)) return DialogBackend_Headless().login(user, password);
    if (d.answer != 1) return false;
    user = FieldText(d, 0);
    password = FieldText(d, 1);
    return true;
}

bool FileDialog(const FileDialogRequest& request, std::string& path, bool save)
{
    Dialog d;
    d.files = true;
    d.save = save;
    d.title = !request.title.empty() ? request.title : save ? "Save As" : "Open";
    d.proposedExtension = d.defaultExtension = request.defaultExtension;
    d.types = request.filters;
    // Comes before the folder is set, so it prepares the patterns and extension without listing
    // yet.
    ChooseType(d, 0);
    std::string name = request.fileName;
    std::string folder = request.directory.empty() ? OsDirectory_Current() : request.directory;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        // A folder given in the file name outranks the requested directory: "/tmp/a.txt" splits
        // into "/tmp/" and "a.txt".
        folder = name.substr(0, slash + 1);
        name.erase(0, slash + 1);
    }
    // A relative folder is taken from the current directory, as the listing and EnterFolder work
    // on full paths.
    if (folder.empty() || folder[0] != '/') folder = OsDirectory_Current() + "/" + folder;
    d.fields = {{"File name", name, false}};
    ListFolder(d, folder);
    if (!Run(d)) return save ? DialogBackend_Headless().saveFile(request, path)
                             : DialogBackend_Headless().openFile(request, path);
    if (d.answer != 1) return false;
    path = d.chosenPath;
    return true;
}

bool OpenFile(const FileDialogRequest& request, std::string& path)
{
    return FileDialog(request, path, false);
}

bool SaveFile(const FileDialogRequest& request, std::string& path)
{
    return FileDialog(request, path, true);
}

// A modeless dialog replaces any left on screen by a game that ended.
bool ShowModeless(const ModelessDialog& dialog, ModelessAnswered answered)
{
    if (!GR_D3D_HasDevice()) return false;
    // A dialog replaced here is destroyed without its callback being called.
    modeless = std::make_unique<Dialog>(MakeDialog(dialog));
    modelessAnswered = answered;
    return true;
}

// A modal dialog running takes the events until it is answered, also those
// another pump gets meanwhile (the window's first present pumps the game's).
// Otherwise the modeless dialog takes the keyboard and the clicks on it; key
// releases, the mouse elsewhere and the window's own events stay the game's.
bool OfferEvent(const OsEvent& e)
{
    if (active != nullptr && active->answer < 0 && !windowClosed) {
        HandleEvent(e);
        return true;
    }
    if (!modeless) return false;
    // Before the first draw the panel is empty, so an early click counts as outside and goes to
    // the game.
    const bool onPanel = modeless->layout.panel.Contains(static_cast<float>(e.x), static_cast<float>(e.y));
    if (e.kind == OsEventKind::ButtonDown && !onPanel) return false;
    if (!Feed(*modeless, e)) return false;
    if (modeless->answer >= 0) {
        // Moved out before the callback runs, so the callback may show another dialog without
        // destroying the one whose texts it is being given.
        const std::unique_ptr<Dialog> done = std::move(modeless);
        modelessAnswered(done->answer == 1, FieldText(*done, 0), FieldText(*done, 1));
    }
    return true;
}

void DrawModeless()
{
    // Not shaded, because the game goes on underneath.
    if (modeless) DrawOver(*modeless, false);
}

// Filled by position, so the order must match the members of DialogBackend.
const DialogBackend kWindowed{Message, Question, Input, Login, OpenFile, SaveFile, ShowModeless, OfferEvent, DrawModeless};

} // namespace

const DialogBackend& DialogBackend_Windowed(void (*windowClosed)())
{
    // The last callback given replaces any earlier one; null is allowed, as Run tests it before
    // the call.
    onWindowClosed = windowClosed;
    return kWindowed;
}
