// The resource section of a built PLOVIDAR.exe, read as data: which resources
// it holds, under which identifiers and languages, and what each one says.
//
// PLOVIDAR_RESOURCES_EXE names the program (a Windows path); it may be built
// for another architecture than this test, which only maps it as data.
// PLOVIDAR_RESOURCES_MACHINE ("i386" or "amd64") says which build it must be;
// without it, the build of this test's own architecture.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares the resources of a built program, byte by byte where it matters, with expected values
// written out in the tests. The fixture maps the program once for the whole suite into g_module,
// and a test runs only when that worked. Data copies one resource out of the mapping, and a Reader
// then takes its fields in storage order, so the reads in a test must follow the binary layout
// exactly, even for fields checked later. Inventory lists what is present, which catches extra
// resources as well as lost ones. Two tests also open the program by its path: one for the PE
// header, one for the version functions of Windows.
const WORD kJapanese = 1041;
// Expected for the manifest only; the other resources are looked up under kJapanese, the default
// language of Data.
const WORD kEnglishUs = 1033;

// Every string of the table, the program's name included.
const std::map<UINT, std::string> kStrings = {
    {128, "PLOVIDAR"},
    {57344, "PLOVIDAR"},
    {57345, "Ready"},
    {57632, "Erase the selection\nErase"},
    {57633, "Erase everything\nErase All"},
    {57634, "Copy the selection and put it on the Clipboard\nCopy"},
    {57635, "Cut the selection and put it on the Clipboard\nCut"},
    {57636, "Find the specified text\nFind"},
    {57637, "Insert Clipboard contents\nPaste"},
    {57640, "Repeat the last action\nRepeat"},
    {57641, "Replace specific text with different text\nReplace"},
    {57642, "Select the entire document\nSelect All"},
    {57643, "Undo the last action\nUndo"},
    {57644, "Redo the previously undone action\nRedo"},
    {57653, "Split the active window into panes\nSplit"},
    {57664, "Display program information, version number and copyright\nAbout"},
    {57665, "Quit the application; prompts to save documents\nExit"},
    {57680, "Switch to the next window pane\nNext Pane"},
    {57681, "Switch back to the previous window pane\nPrevious Pane"},
    {59136, "EXT"},
    {59137, "CAP"},
    {59138, "NUM"},
    {59139, "SCRL"},
    {59140, "OVR"},
    {59141, "REC"},
};

// Expected for both FileDescription and ProductName, in the raw version block and through the
// Windows version functions.
const char kProductName[] = "PLOVIDAR Display Flip Hot Keys";
// The line in the About box only. LegalCopyright in the version block is longer and is spelled out
// in its own test, so a change of year has to be made in both places.
const char kCopyright[] = "Copyright (C) 2026";

// ---------------------------------------------------------------------------
// Reading the program

std::string Path() {
    // getenv answers null for an unset variable, and a std::string must not be built from null.
    // The empty string that replaces it is what SetUpTestSuite reports as "not set".
    const char* path = std::getenv("PLOVIDAR_RESOURCES_EXE");
    return path != nullptr ? path : "";
}

// Null unless the program is mapped. The resource functions take a null module to mean the running
// executable, so without the check in SetUp the tests would read their own program's resources.
HMODULE g_module = nullptr;
// Why g_module is null; kept here because the loading happens once, while each test has to report
// it.
std::string g_loadError;

// Both sides of a comparison go through this, so a failed flag or version field prints in
// hexadecimal. There is no zero padding: 0x00010005 becomes "0x10005".
std::string Hex(DWORD value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// A resource type is either a small integer carried in the pointer or a real string.
// IS_INTRESOURCE has to decide first, since using an integer as a string would read an invalid
// address.
std::string TypeName(LPCSTR type) {
    if (!IS_INTRESOURCE(type)) return std::string("\"") + type + "\"";
    switch (reinterpret_cast<ULONG_PTR>(type)) {
        case 3:
            return "ICON";
        case 4:
            return "MENU";
        case 5:
            return "DIALOG";
        case 6:
            return "STRING";
        case 9:
            return "ACCELERATOR";
        case 14:
            return "GROUP_ICON";
        case 16:
            return "VERSION";
        case 24:
            return "MANIFEST";
        default:
            // A type not named above still yields a line, so an unexpected resource shows up as a
            // difference in the inventory instead of vanishing.
            return "type " + std::to_string(reinterpret_cast<ULONG_PTR>(type));
    }
}

// Inventory and the expected list both build their lines here, so the two spellings cannot differ.
// String block 9 in Japanese gives "STRING 9 lang 1041".
std::string Entry(LPCSTR type, LPCSTR name, WORD lang) {
    const std::string n = IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                               : std::string("\"") + name + "\"";
    return TypeName(type) + " " + n + " lang " + std::to_string(lang);
}

// Every resource of the program as "TYPE name lang <language>", sorted.
std::vector<std::string> Inventory() {
    // Three nested enumerations: Type starts one over the names of its type, Name one over the
    // languages of its name, and Lang adds the line. The address of the result vector travels
    // through all of them as the LONG_PTR argument.
    struct Walk {
        static BOOL CALLBACK Lang(HMODULE, LPCSTR type, LPCSTR name, WORD lang, LONG_PTR out) {
            reinterpret_cast<std::vector<std::string>*>(out)->push_back(Entry(type, name, lang));
            // TRUE asks for the next entry; FALSE would end the enumeration early and leave the
            // list short.
            return TRUE;
        }
        static BOOL CALLBACK Name(HMODULE m, LPCSTR type, LPSTR name, LONG_PTR out) {
            EnumResourceLanguagesA(m, type, name, &Lang, out);
            return TRUE;
        }
        static BOOL CALLBACK Type(HMODULE m, LPSTR type, LONG_PTR out) {
            EnumResourceNamesA(m, type, &Name, out);
            return TRUE;
        }
    };
    std::vector<std::string> all;
    EnumResourceTypesA(g_module, &Walk::Type, reinterpret_cast<LONG_PTR>(&all));
    // Makes the result independent of the enumeration order. It is plain text order, so "STRING
    // 3585" comes before "STRING 9"; the expected list is sorted the same way.
    std::sort(all.begin(), all.end());
    return all;
}

// The bytes of one resource; empty when it is not there.
std::vector<BYTE> Data(LPCSTR type, UINT id, WORD lang = kJapanese) {
    HRSRC res = FindResourceExA(g_module, type, MAKEINTRESOURCEA(id), lang);
    if (res == nullptr) return {};
    HGLOBAL mem = LoadResource(g_module, res);
    const BYTE* p = mem != nullptr ? static_cast<const BYTE*>(LockResource(mem)) : nullptr;
    if (p == nullptr) return {};
    // A copy, so the caller holds nothing that depends on the mapping. The pointer from
    // LockResource belongs to the module and needs no release.
    return std::vector<BYTE>(p, p + SizeofResource(g_module, res));
}

// Little-endian fields of a resource, read in order. Reading past the end
// gives zeros and marks the reader as overrun.
class Reader {
public:
    // The end is cut back to the size of the data, and the default means all of it. The start is
    // not checked: one past the end makes the first read an overrun.
    explicit Reader(const std::vector<BYTE>& data, size_t start = 0, size_t end = ~size_t(0))
        : m_data(data), m_pos(start), m_end(std::min(end, data.size())) {}

    WORD Word() { return static_cast<WORD>(Take(2)); }
    DWORD Dword() { return static_cast<DWORD>(Take(4)); }
    BYTE Byte() { return static_cast<BYTE>(Take(1)); }
    // Goes through Word so that the sign comes from the top bit of 16: 0xFFFF reads as -1.
    short Short() { return static_cast<short>(Word()); }

    // A zero-terminated UTF-16 text of ASCII characters.
    std::string Text() {
        std::string s;
        // Stops at the terminator or at the end of the data, where Word gives 0 and sets the
        // overrun flag. A character outside ASCII becomes '?', which makes a comparison fail
        // rather than pass by accident.
        for (WORD c = Word(); c != 0 && !m_overrun; c = Word()) {
            s += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return s;
    }
    // A name or an ordinal, as dialog templates store them: "" for none,
    // "#n" for an ordinal.
    std::string NameOrOrdinal() {
        const WORD first = Word();
        if (first == 0x0000) return "";
        // The marker 0xFFFF is followed by one word with the number: 0xFFFF, 0x0082 gives "#130".
        if (first == 0xFFFF) return "#" + std::to_string(Word());
        // The first word was already taken to tell the three cases apart, so it is put back in
        // front of what Text reads.
        std::string s(1, first < 0x80 ? static_cast<char>(first) : '?');
        return s + Text();
    }
    // Rounds the position up to a multiple of four counted from base: 98 becomes 100, and 100
    // stays. It does not check the end; overrun() notices a position beyond it.
    void AlignTo4(size_t base = 0) { m_pos = base + ((m_pos - base + 3) & ~size_t(3)); }
    void Skip(size_t n) { m_pos += n; }

    size_t pos() const { return m_pos; }
    size_t end() const { return m_end; }
    // Both halves are needed. Take never leaves the position past the end but sets the flag, while
    // Skip and AlignTo4 move the position without setting the flag.
    bool overrun() const { return m_overrun || m_pos > m_end; }
    // Also true after a failed read, because Take moves to the end then. A test that wants to know
    // the data was exactly used up has to check overrun() too.
    bool atEnd() const { return m_pos >= m_end; }

private:
    unsigned long long Take(size_t n) {
        unsigned long long v = 0;
        // A field that straddles the end is not read in part: two bytes wanted with one left give
        // 0, and nothing more can be read from there on.
        if (m_pos + n > m_end) {
            m_overrun = true;
            m_pos = m_end;
            return 0;
        }
        // The lowest byte comes first, so the bytes 09 04 give 0x0409.
        for (size_t i = 0; i < n; ++i)
            v |= static_cast<unsigned long long>(m_data[m_pos + i]) << (8 * i);
        m_pos += n;
        return v;
    }

    // A reference, not a copy: the vector must outlive the reader. The tests therefore keep the
    // result of Data in a named variable instead of passing it straight in.
    const std::vector<BYTE>& m_data;
    size_t m_pos;
    size_t m_end;
    bool m_overrun = false;
};

class Resources : public ::testing::Test {
protected:
    // Runs once before the first test. It stores the reason for a failure instead of asserting,
    // and SetUp then fails each test with that text.
    static void SetUpTestSuite() {
        const std::string path = Path();
        if (path.empty()) {
            g_loadError = "PLOVIDAR_RESOURCES_EXE is not set";
            return;
        }
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            g_loadError = path + " does not exist (build it first)";
            return;
        }
        // Mapping as data neither runs the program's entry point nor loads its imports. The handle
        // serves the resource functions, not calls into the program.
        g_module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (g_module == nullptr) {
            g_loadError =
                "cannot map " + path + " as data: error " + std::to_string(GetLastError());
        }
    }
    static void TearDownTestSuite() {
        if (g_module != nullptr) FreeLibrary(g_module);
        g_module = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can use g_module
    // without checking it.
    void SetUp() override { ASSERT_NE(g_module, nullptr) << g_loadError; }
};

// ---------------------------------------------------------------------------
// Which program

TEST_F(Resources, IsTheBuildAskedFor) {
    const char* machine = std::getenv("PLOVIDAR_RESOURCES_MACHINE");
#ifdef _WIN64
    std::string want = machine != nullptr ? machine : "amd64";
#else
    std::string want = machine != nullptr ? machine : "i386";
#endif
    // The comparison below treats anything but "amd64" as i386, so a value such as "x64" must stop
    // here instead of being checked against the wrong machine.
    ASSERT_TRUE(want == "amd64" || want == "i386") << "PLOVIDAR_RESOURCES_MACHINE=" << want;

    HANDLE file = CreateFileA(Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<BYTE> head(4096);
    DWORD got = 0;
    ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
    CloseHandle(file);
    // Only bytes really read may count. Without this the zeros the buffer was filled with would
    // pass for file content; after a failed read got is 0 and the header checks fail.
    head.resize(got);
    Reader r(head, 0x3C);
    // The field at 0x3C of the DOS header holds the file offset of the PE signature, and the
    // machine word follows those four bytes. An offset beyond the bytes read gives zeros, so the
    // signature check fails.
    Reader pe(head, r.Dword());
    EXPECT_EQ(pe.Dword(), 0x00004550u) << "no PE signature";
    EXPECT_EQ(pe.Word(), want == "amd64" ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386)
        << "not the " << want << " build";
}

// ---------------------------------------------------------------------------
// What is there

TEST_F(Resources, EveryResourceTypeIdentifierAndLanguage) {
    // The icon images are numbered by the group that lists them.
    std::vector<UINT> iconIds;
    const std::vector<BYTE> group = Data(RT_GROUP_ICON, 128);
    // Starts at 4 to pass over the reserved and type words, which IconGroupAndImages checks; the
    // count comes next.
    Reader r(group, 4);
    const WORD count = r.Word();
    for (WORD i = 0; i < count && !r.overrun(); ++i) {
        // An entry is 14 bytes: twelve that describe the image, then its identifier.
        r.Skip(12);
        iconIds.push_back(r.Word());
    }

    std::vector<std::string> want;
    std::vector<UINT> blocks;
    for (const auto& s : kStrings) {
        // Strings are stored in blocks of sixteen, and block n starts at string (n - 1) * 16. So
        // 128 lies in block 128 / 16 + 1 = 9 and 57665 in 3605. Strings of the same block must add
        // it only once, since the inventory holds one line per block.
        if (std::find(blocks.begin(), blocks.end(), s.first / 16 + 1) == blocks.end()) {
            blocks.push_back(s.first / 16 + 1);
        }
    }
    for (UINT block : blocks) want.push_back(Entry(RT_STRING, MAKEINTRESOURCEA(block), kJapanese));
    for (UINT id : iconIds) want.push_back(Entry(RT_ICON, MAKEINTRESOURCEA(id), kJapanese));
    want.push_back(Entry(RT_GROUP_ICON, MAKEINTRESOURCEA(128), kJapanese));
    want.push_back(Entry(RT_MENU, MAKEINTRESOURCEA(128), kJapanese));
    want.push_back(Entry(RT_ACCELERATOR, MAKEINTRESOURCEA(128), kJapanese));
    want.push_back(Entry(RT_DIALOG, MAKEINTRESOURCEA(100), kJapanese));
    want.push_back(Entry(RT_VERSION, MAKEINTRESOURCEA(1), kJapanese));
    want.push_back(Entry(RT_MANIFEST, MAKEINTRESOURCEA(1), kEnglishUs));
    std::sort(want.begin(), want.end());

    // The icon identifiers come from the program itself, so the comparison of the lists alone
    // would accept a group with fewer images. This fixes their number.
    EXPECT_EQ(iconIds.size(), 10u);
    EXPECT_EQ(Inventory(), want);
}

// ---------------------------------------------------------------------------
// Strings

TEST_F(Resources, StringTable) {
    struct Walk {
        static BOOL CALLBACK Block(HMODULE, LPCSTR, LPSTR name, LONG_PTR out) {
            reinterpret_cast<std::vector<UINT>*>(out)->push_back(
                static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
            return TRUE;
        }
    };
    std::vector<UINT> blocks;
    // Asks for the blocks that exist rather than those expected, so a string in an additional
    // block is found and fails the comparison.
    EnumResourceNamesA(g_module, RT_STRING, &Walk::Block, reinterpret_cast<LONG_PTR>(&blocks));

    // Each block holds sixteen counted UTF-16 texts; an empty one is absent.
    std::map<UINT, std::string> found;
    for (UINT block : blocks) {
        SCOPED_TRACE("string block " + std::to_string(block));
        const std::vector<BYTE> data = Data(RT_STRING, block);
        ASSERT_FALSE(data.empty());
        Reader r(data);
        for (UINT i = 0; i < 16; ++i) {
            // The length counts UTF-16 units, and no terminator follows the text. An unused slot
            // is just a zero length, so all sixteen have to be read to stay in step.
            const WORD length = r.Word();
            std::string text;
            for (WORD k = 0; k < length; ++k) {
                const WORD c = r.Word();
                text += c < 0x80 ? static_cast<char>(c) : '?';
            }
            // The reverse of the block numbering: slot 1 of block 3605 is 3604 * 16 + 1 = 57665.
            if (length > 0) found[(block - 1) * 16 + i] = text;
        }
        EXPECT_FALSE(r.overrun());
        EXPECT_TRUE(r.atEnd()) << "bytes after the sixteenth text";
    }
    EXPECT_EQ(found, kStrings);
}

// ---------------------------------------------------------------------------
// Menu and accelerators

// The menu as lines: a popup by its text, its items indented below it.
void DescribeMenu(Reader& r, int depth, std::vector<std::string>* lines) {
    // Reads the items of one level up to the one marked MF_END. The reader is shared with the
    // recursive calls, so each level goes on where the level below it stopped.
    for (;;) {
        const WORD flags = r.Word();
        const bool popup = (flags & MF_POPUP) != 0;
        // A popup is stored without an identifier. Reading one anyway would swallow the first
        // character of its text.
        const WORD id = popup ? 0 : r.Word();
        const std::string text = r.Text();
        // Past the end the flags read as zero, so MF_END would never come and the loop would not
        // finish. An outer level that expects more items hits the same check and may add its own
        // "<cut short>" line.
        if (r.overrun()) {
            lines->push_back("<cut short>");
            return;
        }
        std::string line(2 * depth, ' ');
        // These two flags describe the structure, which the indentation already shows. What
        // remains, such as a greyed state, is printed and so fails the comparison.
        const WORD rest = flags & ~(MF_POPUP | MF_END);
        // A separator has no type of its own here: it is an item with no flags, identifier 0 and
        // an empty text.
        if (!popup && id == 0 && text.empty() && rest == 0) {
            line += "-";
        } else {
            line += text;
            if (!popup) line += " -> " + std::to_string(id);
            if (rest != 0) line += " flags " + Hex(rest);
        }
        lines->push_back(line);
        // The items of a popup follow it directly, so they must be read before MF_END is looked
        // at. The last popup, "&Help", carries that flag itself, and returning first would leave
        // its items unread.
        if (popup) DescribeMenu(r, depth + 1, lines);
        if (flags & MF_END) return;
    }
}

TEST_F(Resources, Menu) {
    const std::vector<BYTE> data = Data(RT_MENU, 128);
    ASSERT_FALSE(data.empty());
    Reader r(data);
    EXPECT_EQ(r.Word(), 0) << "not a plain menu template";
    // The size of additional header data; with 0 the first item follows at once, where
    // DescribeMenu starts.
    EXPECT_EQ(r.Word(), 0) << "header size";
    std::vector<std::string> lines;
    DescribeMenu(r, 0, &lines);
    const std::vector<std::string> want = {
        "&File",
        "  E&xit -> 57665",
        "&Edit",
        "  &Undo\tCtrl+Z -> 57643",
        "  -",
        "  Cu&t\tCtrl+X -> 57635",
        "  &Copy\tCtrl+C -> 57634",
        "  &Paste\tCtrl+V -> 57637",
        "&Help",
        "  &About PLOVIDAR... -> 57664",
    };
    EXPECT_EQ(lines, want);
    EXPECT_TRUE(r.atEnd()) << "bytes after the menu";
}

TEST_F(Resources, Accelerators) {
    struct Accel {
        WORD flags;
        WORD key;
        WORD command;
    };
    // FVIRTKEY makes the key a virtual-key code; for letters that code equals the capital's ASCII
    // value, which is why 'C' can stand in the table.
    const BYTE kBase = FVIRTKEY | FNOINVERT;
    const Accel want[] = {
        {kBase | FCONTROL, 'C', 57634},
        {kBase | FCONTROL, 'V', 57637},
        {kBase | FALT, VK_BACK, 57643},
        {kBase | FSHIFT, VK_DELETE, 57635},
        {kBase, VK_F6, 57680},
        {kBase | FSHIFT, VK_F6, 57681},
        {kBase | FCONTROL, VK_INSERT, 57634},
        {kBase | FSHIFT, VK_INSERT, 57637},
        {kBase | FCONTROL, 'X', 57635},
        {kBase | FCONTROL, 'Z', 57643},
    };
    const size_t n = sizeof want / sizeof want[0];

    const std::vector<BYTE> data = Data(RT_ACCELERATOR, 128);
    // An entry takes eight bytes, four words with the padding. Once the size is right, the loop
    // below cannot run past the end.
    ASSERT_EQ(data.size(), n * 8) << "not ten entries";
    Reader r(data);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        // The last entry, Ctrl+Z, therefore has the flags 0x01 | 0x02 | 0x08 | 0x80 = 0x8B.
        const WORD last = i + 1 == n ? 0x80 : 0;  // marks the end of the table
        EXPECT_EQ(r.Word(), want[i].flags | last);
        EXPECT_EQ(r.Word(), want[i].key);
        EXPECT_EQ(r.Word(), want[i].command);
        EXPECT_EQ(r.Word(), 0) << "padding";
    }
}

// ---------------------------------------------------------------------------
// Icon

TEST_F(Resources, IconGroupAndImages) {
    struct Image {
        int size;
        WORD bits;
    };
    // The order matters: the loop takes one group entry for each of these, from the first to the
    // last.
    const Image want[] = {{256, 8},  {48, 8},  {32, 8},  {24, 8},  {16, 8},
                          {256, 32}, {48, 32}, {32, 32}, {24, 32}, {16, 32}};

    const std::vector<BYTE> group = Data(RT_GROUP_ICON, 128);
    ASSERT_FALSE(group.empty());
    Reader r(group);
    EXPECT_EQ(r.Word(), 0);
    EXPECT_EQ(r.Word(), 1) << "not an icon group";
    ASSERT_EQ(r.Word(), 10) << "number of images";
    for (const Image& w : want) {
        SCOPED_TRACE("image " + std::to_string(w.size) + "x" + std::to_string(w.size) + " " +
                     std::to_string(w.bits) + " bpp");
        // The field is a single byte, so 256 is stored as 0; the remainder leaves the smaller
        // sizes as they are.
        EXPECT_EQ(r.Byte(), w.size % 256) << "width";
        EXPECT_EQ(r.Byte(), w.size % 256) << "height";
        EXPECT_EQ(r.Byte(), 0) << "colour count";
        EXPECT_EQ(r.Byte(), 0) << "reserved";
        EXPECT_EQ(r.Word(), 1) << "planes";
        EXPECT_EQ(r.Word(), w.bits);
        const DWORD bytes = r.Dword();
        const WORD id = r.Word();

        // An uncompressed bitmap: header, palette, colour rows, mask rows.
        const DWORD colourRow = ((w.size * w.bits + 31) / 32) * 4;
        const DWORD maskRow = ((w.size + 31) / 32) * 4;
        const DWORD pixels = (colourRow + maskRow) * w.size;
        const DWORD palette = w.bits == 8 ? 256 * 4 : 0;
        const std::vector<BYTE> image = Data(RT_ICON, id);
        ASSERT_EQ(image.size(), bytes) << "the group's size of image " << id;
        EXPECT_EQ(image.size(), sizeof(BITMAPINFOHEADER) + palette + pixels);
        Reader bi(image);
        EXPECT_EQ(bi.Dword(), sizeof(BITMAPINFOHEADER)) << "not a bitmap (PNG?)";
        EXPECT_EQ(static_cast<LONG>(bi.Dword()), w.size) << "width";
        // An icon's bitmap header counts the colour rows and the mask rows together, so a 48-pixel
        // image says 96.
        EXPECT_EQ(static_cast<LONG>(bi.Dword()), 2 * w.size) << "height with mask";
        EXPECT_EQ(bi.Word(), 1) << "planes";
        EXPECT_EQ(bi.Word(), w.bits);
        EXPECT_EQ(bi.Dword(), static_cast<DWORD>(BI_RGB)) << "compressed";
        const DWORD sizeImage = bi.Dword();
        // Zero is allowed because the size may be left out for an uncompressed bitmap.
        EXPECT_TRUE(sizeImage == 0 || sizeImage == pixels) << sizeImage;
    }
    EXPECT_TRUE(r.atEnd()) << "bytes after the tenth entry";
    EXPECT_FALSE(r.overrun());
}

// ---------------------------------------------------------------------------
// About box

struct Control {
    DWORD style;
    short x, y, cx, cy;
    // A full 32 bits in the extended template, so the controls without an identifier hold
    // 0xFFFFFFFF rather than 0xFFFF.
    DWORD id;
    const char* windowClass;  // "#130" static, "#128" button
    // May also be an ordinal: the first control's "#128" names the icon group 128.
    const char* text;
};

TEST_F(Resources, AboutBoxTemplate) {
    const std::vector<BYTE> data = Data(RT_DIALOG, 100);
    ASSERT_FALSE(data.empty());
    Reader r(data);
    EXPECT_EQ(r.Word(), 1) << "template version";
    // Fatal, because a plain template orders its fields differently and the checks after this one
    // would compare unrelated bytes.
    ASSERT_EQ(r.Word(), 0xFFFF) << "not an extended template";
    EXPECT_EQ(r.Dword(), 0u) << "help id";
    EXPECT_EQ(r.Dword(), 0u) << "extended style";
    EXPECT_EQ(Hex(r.Dword()), Hex(0x80C800C8)) << "style";
    // Stored between the style and the position, so it has to be read here although it is only
    // checked before the controls.
    const WORD count = r.Word();
    EXPECT_EQ(r.Short(), 0) << "x";
    EXPECT_EQ(r.Short(), 0) << "y";
    EXPECT_EQ(r.Short(), 235) << "width";
    EXPECT_EQ(r.Short(), 55) << "height";
    EXPECT_EQ(r.NameOrOrdinal(), "") << "menu";
    EXPECT_EQ(r.NameOrOrdinal(), "") << "window class";
    EXPECT_EQ(r.Text(), "About PLOVIDAR");
    // The font fields from here to the typeface are present only because the style contains
    // DS_SETFONT (0x40).
    EXPECT_EQ(r.Word(), 8) << "point size";
    EXPECT_EQ(r.Word(), 0) << "weight";
    EXPECT_EQ(r.Byte(), 0) << "italic";
    EXPECT_EQ(r.Byte(), 1) << "character set";
    EXPECT_EQ(r.Text(), "MS Shell Dlg");

    const Control want[] = {
        {0x50000003, 11, 17, 20, 20, 0xFFFFFFFF, "#130", "#128"},
        {0x50020080, 40, 10, 119, 8, 0xFFFFFFFF, "#130", "PLOVIDAR Version 1.0"},
        {0x50020000, 40, 25, 119, 8, 0xFFFFFFFF, "#130", kCopyright},
        {0x50030001, 178, 7, 50, 16, IDOK, "#128", "OK"},
    };
    ASSERT_EQ(count, 4) << "number of controls";
    for (const Control& w : want) {
        SCOPED_TRACE(std::string("control \"") + w.text + "\"");
        // Each control starts on a multiple of four from the start of the resource, while the
        // texts before it have varying lengths.
        r.AlignTo4();
        EXPECT_EQ(r.Dword(), 0u) << "help id";
        EXPECT_EQ(r.Dword(), 0u) << "extended style";
        EXPECT_EQ(Hex(r.Dword()), Hex(w.style)) << "style";
        EXPECT_EQ(r.Short(), w.x);
        EXPECT_EQ(r.Short(), w.y);
        EXPECT_EQ(r.Short(), w.cx);
        EXPECT_EQ(r.Short(), w.cy);
        EXPECT_EQ(r.Dword(), w.id);
        EXPECT_EQ(r.NameOrOrdinal(), w.windowClass);
        EXPECT_EQ(r.NameOrOrdinal(), w.text);
        EXPECT_EQ(r.Word(), 0) << "creation data";
    }
    EXPECT_FALSE(r.overrun()) << "the template is cut short";
    // Up to three bytes of padding may follow the last control.
    EXPECT_LT(r.end() - r.pos(), 4u) << "bytes after the fourth control";
}

// ---------------------------------------------------------------------------
// Version block

struct VersionNode {
    std::string key;
    WORD type = 0;            // 1: text value
    std::vector<BYTE> value;  // as stored, without padding
    // In storage order; VersionBlock relies on it when it takes the strings as child 0 and the
    // variables as child 1.
    std::vector<VersionNode> children;
};

// One node and, recursively, its children; false when it does not fit.
bool ReadVersionNode(const std::vector<BYTE>& data, size_t start, size_t* next, VersionNode* node) {
    // Reads over the whole resource, not just this node, because the alignment counts from the
    // start of the resource. The end of the node is therefore checked by hand below.
    Reader r(data, start);
    const WORD length = r.Word();
    const WORD valueLength = r.Word();
    node->type = r.Word();
    node->key = r.Text();
    r.AlignTo4();
    const size_t end = start + length;
    const size_t valueBytes = node->type == 1 ? 2u * valueLength : valueLength;
    // Must come before the value is copied. The minimum of 6, the three header words, also makes
    // sure that every child moves the position forward; a length of zero would otherwise repeat
    // the same child for ever.
    if (length < 6 || end > data.size() || r.pos() + valueBytes > end || r.overrun()) {
        return false;
    }
    node->value.assign(data.begin() + r.pos(), data.begin() + r.pos() + valueBytes);
    size_t child = r.pos() + valueBytes;
    // Children start on multiples of four, so the position is rounded up before the first and
    // after each one: a child ending at 90 puts the next at 92. If only padding is left, the
    // rounded position reaches the end and the loop stops.
    for (child = (child + 3) & ~size_t(3); child < end; child = (child + 3) & ~size_t(3)) {
        node->children.emplace_back();
        // The call receives the start by value and writes child only on success, so the same
        // variable can serve as both start and result.
        if (!ReadVersionNode(data, child, &child, &node->children.back())) return false;
    }
    *next = end;
    return true;
}

std::string TextValue(const VersionNode& node) {
    std::string s;
    for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
        const WORD c = static_cast<WORD>(node.value[i] | node.value[i + 1] << 8);
        // The stored value includes its terminator, which must not become part of the text. An
        // empty value gives "".
        if (c == 0) break;
        s += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return s;
}

TEST_F(Resources, VersionBlock) {
    const std::vector<BYTE> data = Data(RT_VERSION, 1);
    ASSERT_FALSE(data.empty());
    VersionNode root;
    size_t end = 0;
    ASSERT_TRUE(ReadVersionNode(data, 0, &end, &root)) << "malformed version block";
    // The subtraction cannot wrap, since ReadVersionNode refuses a node that ends beyond the data.
    EXPECT_LT(data.size() - end, 4u) << "bytes after the version block";
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    EXPECT_EQ(root.type, 0);

    // Fatal, because the copy below reads that many bytes from the value.
    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(Hex(fixed.dwSignature), Hex(0xFEEF04BD));
    EXPECT_EQ(Hex(fixed.dwStrucVersion), Hex(0x00010000));
    // The major number is in the high word and the minor in the low one, so 0x00010005 is 1.5.
    EXPECT_EQ(Hex(fixed.dwFileVersionMS), Hex(0x00010005)) << "file version 1.5";
    EXPECT_EQ(Hex(fixed.dwFileVersionLS), Hex(0)) << "file version .0.0";
    EXPECT_EQ(Hex(fixed.dwProductVersionMS), Hex(0x00010005)) << "product version 1.5";
    EXPECT_EQ(Hex(fixed.dwProductVersionLS), Hex(0)) << "product version .0.0";
    EXPECT_EQ(Hex(fixed.dwFileFlagsMask), Hex(0x3F));
    EXPECT_EQ(Hex(fixed.dwFileFlags), Hex(0));
    EXPECT_EQ(Hex(fixed.dwFileOS), Hex(VOS__WINDOWS32));
    EXPECT_EQ(Hex(fixed.dwFileType), Hex(VFT_APP));
    EXPECT_EQ(Hex(fixed.dwFileSubtype), Hex(0));
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    const VersionNode& vars = root.children[1];
    EXPECT_EQ(strings.key, "StringFileInfo");
    EXPECT_EQ(vars.key, "VarFileInfo");

    ASSERT_EQ(strings.children.size(), 1u) << "one string table";
    const VersionNode& table = strings.children[0];
    // Language and code page as eight hexadecimal digits: 0409 is US English and 04e4 is 1252. The
    // Translation value below has to name the same pair, since readers use it to build the path of
    // this table.
    EXPECT_EQ(table.key, "040904e4");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"CompanyName", "PLOVIDAR developers"},
        {"FileDescription", kProductName},
        {"FileVersion", "1.5.0.0"},
        {"InternalName", "PLOVIDAR.exe"},
        {"LegalCopyright", "Copyright (C) 2026 PLOVIDAR developers"},
        {"OriginalFilename", "PLOVIDAR.exe"},
        {"ProductName", kProductName},
        {"ProductVersion", "1.5.0.0"},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const VersionNode& s : table.children) {
        EXPECT_EQ(s.type, 1) << s.key << " is not text";
        EXPECT_TRUE(s.children.empty()) << s.key;
        got.emplace_back(s.key, TextValue(s));
    }
    // Compares pairs in storage order, so a changed order, a repeated name or an additional one
    // fails as well.
    EXPECT_EQ(got, want);

    ASSERT_EQ(vars.children.size(), 1u);
    const VersionNode& translation = vars.children[0];
    EXPECT_EQ(translation.key, "Translation");
    EXPECT_EQ(translation.type, 0);
    const std::vector<BYTE> pair = {0x09, 0x04, 0xE4, 0x04};  // 0x0409, 1252
    EXPECT_EQ(translation.value, pair);
}

// Windows' own reader sees the same block.
TEST_F(Resources, VersionAsWindowsReadsIt) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(Path().c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(Path().c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The answer points into info, so that buffer has to stay alive and unchanged while fixed is
    // used; the same goes for text below.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);

    for (const char* key : {"FileDescription", "ProductName"}) {
        char* text = nullptr;
        const std::string path = std::string("\\StringFileInfo\\040904e4\\") + key;
        ASSERT_TRUE(
            VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length))
            << key;
        EXPECT_STREQ(text, kProductName) << key;
    }
}

// ---------------------------------------------------------------------------
// Manifest

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Goes on one character after each match, so overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(Resources, Manifest) {
    EXPECT_TRUE(Data(RT_MANIFEST, 1, kJapanese).empty()) << "a manifest under 1041";
    const std::vector<BYTE> data = Data(RT_MANIFEST, 1, kEnglishUs);
    ASSERT_FALSE(data.empty());
    const std::string text(data.begin(), data.end());
    // Searching backwards from position 0 can only match at the very start, so even a byte order
    // mark before the declaration fails.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    EXPECT_EQ(Count(text, "<requestedExecutionLevel "), 1u) << text;
    // Together with the count above this leaves exactly one such element, and with these
    // attributes; a second one with another level would raise only the first count.
    EXPECT_EQ(Count(text, "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), 1u)
        << text;
    // The space after the name keeps <dpiAwareness> from being counted.
    EXPECT_EQ(Count(text, "<dpiAware "), 1u) << text;
    EXPECT_EQ(Count(text, ">true</dpiAware>"), 1u) << text;
    // No common controls 6, no list of supported systems.
    EXPECT_EQ(Count(text, "<dependency"), 0u) << text;
    EXPECT_EQ(Count(text, "<compatibility"), 0u) << text;
    EXPECT_EQ(Count(text, "supportedOS"), 0u) << text;
}

}  // namespace
