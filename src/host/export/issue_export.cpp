/*
 * Builds the magazine's export in memory as a list of paths, kinds, titles and bytes, then packs
 * that list into a zip archive or writes it to a folder. IssueFiles drives the building: the
 * AddTexts to AddTunes steps append files to one shared Issue and, beside them, the HTML that
 * links to them, so their order is also the order of the contents page. That HTML becomes
 * index.html once the last section is in, and the manifest follows because it hashes the finished
 * bytes of the rest. WriteExport does no building: it checks the target folder, stages the files,
 * then commits them.
 */
#include "host/export/issue_export.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "assets/catalogue.h"
#include "formats/text_outline.h"
#include "formats/vga_web_font.h"
#include "host/export/ansi_art.h"
#include "host/export/html.h"
#include "host/export/screens.h"
#include "host/session/screen_text.h"
#include "output/flac_writer.h"
#include "output/output_file.h"
#include "output/png_writer.h"
#include "output/sound_file.h"
#include "output/zip_writer.h"

namespace retrace::host::exporter {
namespace {

using assets::Id;

using assets::kCredits;
constexpr std::string_view kIssueTitle = kCredits.title;

// The unit for turning line numbers into byte offsets: 80 cells of two bytes, 160 bytes a row.
constexpr std::size_t kRowBytes = machine::kTextBytesPerRow;
constexpr std::string_view kStyleSheet = "retrace.css";
constexpr std::string_view kWebFont = "font/vga.woff2";
constexpr std::string_view kFontLicence = "font/LICENSE.txt";

// A screen of the magazine whose page is art: its page, the rows of it shown and the menu drawn
// over it.
struct ArtScreen {
    Id page;
    std::string_view stem;
    std::string_view title;
    // Null where the page is shown with no menu over it; ShowPage then draws the page alone.
    const assets::Menu* menu;
};
constexpr std::array<ArtScreen, 6> kArtScreens = {{
    {Id::EditorialPage, "editorial", "Retrace 1 editorial", nullptr},
    {Id::LogoPage, "main-menu", "Retrace 1 main menu", &assets::kMainMenu},
    {Id::ArticlesMenuPage, "articles-menu", "Retrace 1 articles", &assets::kArticlesMenu},
    {Id::InterviewsMenuPage, "interviews-menu", "Retrace 1 interviews", &assets::kInterviewsMenu},
    {Id::JukeBoxPage, "jukebox", "Retrace 1 juke box", &assets::kJukeBoxMenu},
    {Id::JukeBoxLeavePage, "jukebox-leave", "Retrace 1 juke box farewell", nullptr},
}};

// The text blocks and the menus that open their texts, entry by entry.
struct TextSection {
    // Matched against the id of the entries of kTextBlocks to find the texts of this section.
    Id block;
    // Supplies the titles by index: entry i must name text i of the block, so a change of order in
    // one needs the same change in the other.
    const assets::Menu* menu;
    std::string_view heading;
};
constexpr std::array<TextSection, 2> kTextSections = {{
    {Id::ArticleTexts, &assets::kArticlesMenu, "Articles"},
    {Id::InterviewTexts, &assets::kInterviewsMenu, "Interviews"},
}};

struct Picture {
    Id id;
    std::string_view stem;
    std::string_view title;
};
constexpr std::array<Picture, 2> kPictures = {{
    {Id::IntroPicture, "intro", "The intro picture"},
    {Id::ExitPicture, "exit", "The exit picture"},
}};
// 320x200 shown at 4:3 with every pixel a whole block: five dots wide, six lines high.
constexpr int kWideScale = 5, kTallScale = 6;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A view of the asset's own data, not a copy; callers cut it into rows or hand it on as it is.
std::span<const std::uint8_t> AssetBytes(Id id) {
    const assets::Asset& a = assets::Get(id);
    return {a.data, a.size};
}

// Menu entries can carry trailing blanks to fill out their bar, which would otherwise end up in
// titles and file names. Leading blanks stay, and an entry of blanks alone gives an empty string.
std::string Trimmed(std::string_view entry) {
    const auto end = entry.find_last_not_of(' ');
    return std::string(entry.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// Lower-case hexadecimal, 64 characters for the 32 bytes of the digest.
std::string Sha256(std::span<const std::uint8_t> bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), bytes.data());
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    std::string hex;
    for (const std::uint8_t byte : digest) {
        // Two digits and the terminating null. The 02 in the format keeps a leading zero, so a
        // byte of 10 gives "0a" and the length of the result never varies.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The picture of a frame, 0x00RRGGBB, every `step_x`-th dot of every `step_y`-th line, each
// repeated `scale_x` by `scale_y` times.
std::vector<std::uint8_t> Rgb(const Screen& s, int step_x, int step_y, int scale_x, int scale_y,
                              int& width, int& height) {
    // The division comes first, so the size is that of the thinned picture, then enlarged: 640
    // dots at step 2 and scale 5 give 320, then 1600; 400 lines at step 2 and scale 6 give 200,
    // then 1200.
    width = s.width / step_x * scale_x;
    height = s.height / step_y * scale_y;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Works back from the output to the source: dividing by the scale finds the pixel,
            // multiplying by the step finds its first dot. With step 2 and scale 5, columns 5 to 9
            // all read source dot 2.
            const std::uint32_t p = s.pixels[static_cast<std::size_t>(y / scale_y * step_y) *
                                                 static_cast<std::size_t>(s.width) +
                                             static_cast<std::size_t>(x / scale_x * step_x)];
            // Red, green, blue in that order; the casts drop the higher bits of the 0x00RRGGBB
            // value.
            rgb.push_back(static_cast<std::uint8_t>(p >> 16));
            rgb.push_back(static_cast<std::uint8_t>(p >> 8));
            rgb.push_back(static_cast<std::uint8_t>(p));
        }
    }
    return rgb;
}

std::vector<std::uint8_t> Png(const std::string& path, const Screen& s, int step, int scale_x,
                              int scale_y) {
    int width = 0, height = 0;
    const auto rgb = Rgb(s, step, step, scale_x, scale_y, width, height);
    return output::EncodePngRgb(path, width, height, rgb);
}

// A link back to the contents, for a page one folder down.
std::string Back() {
    return "<nav><p><a href=\"../index.html\">Contents</a></p></nav>\n";
}

// The stylesheet's URL as seen from a page in `folder`. Only whether the name is empty counts: ""
// gives retrace.css and "texts" gives ../retrace.css, so a page nested two folders deep would need
// more than this.
std::string Css(std::string_view folder) {
    return (folder.empty() ? "" : "../") + std::string(kStyleSheet);
}

// Collects the export while it is built: the files in the order they are added, and the sections
// of the contents page as one growing string. Contents() appends to that string and contents()
// reads it. Adding a file does not link it; the caller writes the link itself.
class Issue {
  public:
    void Add(std::string path, std::string kind, std::string title, std::vector<std::uint8_t> b) {
        files_.push_back({std::move(path), std::move(kind), std::move(title), std::move(b)});
    }
    void Contents(std::string html) { contents_ += std::move(html); }
    // Not const, so that IssueFiles can move the list out at the end instead of copying the bytes
    // of the whole export.
    std::vector<ExportFile>& files() { return files_; }
    const std::string& contents() const { return contents_; }

  private:
    std::vector<ExportFile> files_;
    std::string contents_;
};

// Escapes both the path and the text, so callers pass them raw; text that is already escaped would
// show its references.
std::string Link(std::string_view path, std::string_view text) {
    return "<a href=\"" + EscapeHtml(path) + "\">" + EscapeHtml(text) + "</a>";
}

void AddTexts(Issue& issue) {
    issue.Contents("<section>\n<h2>Texts</h2>\n");
    // The editorial: an art page that is read, its glyphs given to a screen reader too.
    {
        // The whole page as stored, whereas AddScreens exports the same page cut to the lines the
        // magazine shows.
        const auto page = AssetBytes(Id::EditorialPage);
        const std::string title = "Editorial";
        issue.Add("texts/editorial.txt", "text", title, Bytes(JoinRows(RowsOfCells(page))));
        issue.Add("texts/editorial.html", "html", title,
                  Bytes(HtmlDocument(title, Css("texts"),
                                     Back() + "<main>\n<h1>" + title + "</h1>\n" +
                                         ArtHtml(page, "") + "</main>\n")));
        issue.Contents("<h3>" + title + "</h3>\n<ul>\n<li>" +
                       Link("texts/editorial.html", "Editorial") + " (" +
                       Link("texts/editorial.txt", "text") + ")</li>\n</ul>\n");
    }
    for (const TextSection& section : kTextSections) {
        const auto block = AssetBytes(section.block);
        issue.Contents("<h3>" + std::string(section.heading) + "</h3>\n<ul>\n");
        for (const assets::TextBlock& b : assets::kTextBlocks) {
            if (b.id != section.block) continue;
            for (std::size_t i = 0; i < b.texts.size(); ++i) {
                const assets::Text& text = b.texts[i];
                // A text is a run of whole rows within its block: one with first_line 3 and 2
                // lines starts at byte 480 and takes 320 bytes. subspan checks no bounds, so the
                // table's line numbers must lie inside the block.
                const auto cells =
                    block.subspan(static_cast<std::size_t>(text.first_line) * kRowBytes,
                                  static_cast<std::size_t>(text.lines) * kRowBytes);
                const std::string title = Trimmed(section.menu->entries[i]);
                // The text's source name serves twice: as the file stem here and below as the key
                // to the outline that shapes the HTML.
                const std::string stem = "texts/" + std::string(text.source);
                issue.Add(stem + ".txt", "text", title, Bytes(JoinRows(RowsOfCells(cells))));
                // No h1 is added here as it is for the editorial, since the headings of these
                // texts come from their outline.
                issue.Add(stem + ".html", "html", title,
                          Bytes(HtmlDocument(
                              title, Css("texts"),
                              Back() + "<main>\n" +
                                  TextHtml(cells, formats::text_outline::Outline(text.source)) +
                                  "</main>\n")));
                issue.Contents("<li>" + Link(stem + ".html", title) + " (" +
                               Link(stem + ".txt", "text") + ")</li>\n");
            }
        }
        issue.Contents("</ul>\n");
    }
    issue.Contents("</section>\n");
}

void AddScreens(Issue& issue) {
    issue.Contents("<section>\n<h2>Screens</h2>\n<ul>\n");
    for (const ArtScreen& art : kArtScreens) {
        const assets::AssetFact& fact = assets::Fact(art.page);
        // The screen is composed once and the three formats are taken from it: the ANSI art and
        // the HTML from its cells, the PNG from its pixels. They therefore agree, menu included.
        const Screen shown = ShowPage(AssetBytes(art.page), fact.lines_shown, art.menu);
        const std::string stem = "pages/" + std::string(art.stem);
        const std::string title(art.title);
        Sauce sauce;
        sauce.title = title;
        sauce.author = kCredits.artist;
        sauce.group = kCredits.group;
        // CCYYMMDD: the issue's month from its first day.
        sauce.date = std::string(kCredits.date.substr(0, 4)) +
                     std::string(kCredits.date.substr(5, 2)) + "01";
        // Counted from the cells of the composed screen, not from lines_shown, which may be fewer:
        // 4000 bytes make 25 rows.
        sauce.rows = static_cast<int>(shown.cells.size() / kRowBytes);
        // The magazine runs the VGA with bit 7 blinking, as the BIOS sets it.
        sauce.ice_colours = false;
        issue.Add(stem + ".ans", "ansi", title, AnsiArt(shown.cells, sauce));
        issue.Add(stem + ".png", "png", title, Png(stem + ".png", shown, 1, 1, 1));
        issue.Add(stem + ".html", "html", title,
                  Bytes(HtmlDocument(title, Css("pages"),
                                     Back() + "<main>\n<h1>" + EscapeHtml(title) + "</h1>\n" +
                                         ArtHtml(shown.cells, title) + "</main>\n")));
        issue.Contents("<li>" + Link(stem + ".html", title) + " (" +
                       Link(stem + ".ans", "ANSI art") + ", " + Link(stem + ".png", "PNG") +
                       ")</li>\n");
    }
    issue.Contents("</ul>\n</section>\n");
}

void AddPictures(Issue& issue) {
    issue.Contents("<section>\n<h2>Pictures</h2>\n<ul>\n");
    for (const Picture& picture : kPictures) {
        // Mode 13h is composed at 640x400: every pixel two dots on two lines.
        const Screen shown = ShowPicture(AssetBytes(picture.id));
        const std::string stem = "pictures/" + std::string(picture.stem);
        const std::string title(picture.title);
        // Step 2 keeps one dot of each two by two block, which undoes the doubling and gives the
        // picture's own 320x200 pixels.
        issue.Add(stem + ".png", "png", title + ", 320x200", Png(stem + ".png", shown, 2, 1, 1));
        issue.Add(stem + "-4x3.png", "png", title + ", at 4:3",
                  Png(stem + "-4x3.png", shown, 2, kWideScale, kTallScale));
        issue.Contents("<li>" + EscapeHtml(title) + ": " + Link(stem + ".png", "320x200") + ", " +
                       Link(stem + "-4x3.png", "at 4:3 (1600x1200)") + "</li>\n");
    }
    issue.Contents("</ul>\n</section>\n");
}

void AddTunes(Issue& issue) {
    issue.Contents("<section>\n<h2>Tunes</h2>\n<ol>\n");
    const auto& menu = assets::kJukeBoxMenu;
    // The index ties three things together: the tune, the menu entry that names it and the track
    // number, which counts from 1.
    for (std::size_t i = 0; i < assets::kJukeBoxTunes.size(); ++i) {
        const auto hsc = AssetBytes(assets::kJukeBoxTunes[i]);
        const std::string title = Trimmed(menu.entries[i]);
        const std::string track = std::to_string(i + 1);
        // The zero in front of tracks 1 to 9 keeps the files in playing order when a folder is
        // sorted by name: 02 comes before 10.
        const std::string stem = "tunes/" + std::string(i < 9 ? "0" : "") + track + "-" + title;
        // The default length: two passes of the loop, then the player's own fade. Sound() below
        // refers to this object's samples, so it has to stay alive until the encoder is done.
        const TuneFile tune = JukeBoxTune(i, TuneLength{});
        issue.Add(stem + ".flac", "flac", title, output::EncodeFlac(tune.Sound()));
        // The module goes out byte for byte as the program carries it.
        issue.Add(stem + ".hsc", "hsc", title, {hsc.begin(), hsc.end()});
        issue.Contents("<li>" + EscapeHtml(title) + ": " + Link(stem + ".flac", "FLAC") + ", " +
                       Link(stem + ".hsc", "HSC module") + "</li>\n");
    }
    issue.Contents("</ol>\n</section>\n");
}

}  // namespace

// The recording is made first, so at() checks `entry` before the menu's entries are indexed with
// it. The tags count from 1: entry 0 is track 1 of the juke box's total.
TuneFile JukeBoxTune(std::size_t entry, const TuneLength& length) {
    const Recording played = PlayTune(AssetBytes(assets::kJukeBoxTunes.at(entry)), length);
    const auto tracks = static_cast<int>(assets::kJukeBoxTunes.size());
    return {played,
            output::TuneTags({Trimmed(assets::kJukeBoxMenu.entries[entry]),
                              std::string(kCredits.musician), std::string(kIssueTitle),
                              std::string(kCredits.date), static_cast<int>(entry) + 1, tracks})};
}

output::TaggedSound TuneFile::Sound() const {
    // Two channels, to match the interleaved stereo of the recording.
    return {played.sample_rate, 2, played.interleaved, tags};
}

std::vector<ExportFile> IssueFiles() {
    Issue issue;
    issue.Add(std::string(kStyleSheet), "css", "Colours and font",
              Bytes(StyleSheet(TextColours(), kWebFont)));
    const auto font = vgafont::WebFont();
    issue.Add(std::string(kWebFont), "font", "IBM VGA 8x16", {font.begin(), font.end()});
    issue.Add(std::string(kFontLicence), "licence", "The font's copyright and licence",
              Bytes(vgafont::WebFontLicence()));
    AddTexts(issue);
    AddScreens(issue);
    AddPictures(issue);
    AddTunes(issue);
    // ManifestJson spells out the same title for itself; change the two together.
    const std::string title = std::string(kIssueTitle) + ", December 1998";
    issue.Contents("<section>\n<h2>About these files</h2>\n<p>The text is set in " +
                   Link(kWebFont, "the VGA font") + " (" + Link(kFontLicence, "its licence") +
                   "). " + Link("manifest.json", "The manifest") +
                   " lists every file with its SHA-256.</p>\n</section>\n");
    // Joined only now, when the sections above have all added their HTML; anything passed to
    // Contents() after this would not reach the page.
    std::string body = "<main>\n<h1>" + EscapeHtml(title) + "</h1>\n<p>A disk magazine by " +
                       std::string(kCredits.group) + ".</p>\n" + issue.contents() + "</main>\n";
    issue.Add("index.html", "html", title, Bytes(HtmlDocument(title, Css(""), body)));
    std::vector<ExportFile> files = std::move(issue.files());
    // The manifest is computed from the list before it is appended, so it covers index.html but
    // has no entry for itself, whose hash could not be known in advance.
    files.push_back(
        {"manifest.json", "json", "The files of the export", Bytes(ManifestJson(files))});
    return files;
}

// Entries follow the order of `files`, with nothing such as a time added, so equal files give
// equal text. An empty list gives an empty array.
std::string ManifestJson(const std::vector<ExportFile>& files) {
    std::string json =
        "{\n  \"title\": " + JsonString(std::string(kIssueTitle) + ", December 1998") +
        ",\n  \"files\": [\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ExportFile& f = files[i];
        json += "    {\"path\": " + JsonString(f.path) + ", \"kind\": " + JsonString(f.kind) +
                ", \"title\": " + JsonString(f.title) +
                ", \"bytes\": " + std::to_string(f.bytes.size()) +
                ", \"sha256\": " + JsonString(Sha256(f.bytes)) + "}" +
                (i + 1 < files.size() ? "," : "") + "\n";
    }
    return json + "  ]\n}\n";
}

std::vector<std::uint8_t> IssueArchive(const std::vector<ExportFile>& files) {
    std::vector<output::ZipEntry> entries;
    // Entries keep the order of the list, so an archive of IssueFiles ends with index.html and
    // manifest.json.
    for (const ExportFile& f : files) entries.push_back({f.path, f.bytes});
    return output::ZipArchive(entries);
}

void WriteExport(const std::string& dir, const std::vector<ExportFile>& files) {
    namespace fs = std::filesystem;
    // What may already be in the target: the files by their paths and, apart from them, the
    // folders that hold them.
    std::set<std::string> ours, folders;
    for (const ExportFile& f : files) {
        ours.insert(f.path);
        // Climbs from a file to its topmost folder: texts/editorial.txt adds texts and then stops
        // at the empty path, and index.html adds nothing. The paths must be relative, because the
        // parent of a root is the root itself and the loop would not end.
        for (fs::path p = fs::path(f.path).parent_path(); !p.empty(); p = p.parent_path()) {
            folders.insert(p.generic_string());
        }
    }
    std::error_code error;
    // Does not follow links, so a symbolic link is refused as not a folder even when it points to
    // one. A missing target also sets `error`, which the later calls overwrite.
    const fs::file_status status = fs::symlink_status(dir, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
        throw ExportRefused(dir + " is not a folder");
    }
    if (fs::exists(status)) {
        // Only what an export writes may be there: it is replaced, nothing else is touched.
        for (auto it = fs::recursive_directory_iterator(dir, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // Relative to `dir` and with forward slashes, the form in which the two sets hold
            // their names.
            const std::string name = it->path().lexically_relative(dir).generic_string();
            // The entry itself, not what it points to: a link that bears the name of an export's
            // file is still refused. Name and type must both fit, so a folder called index.html is
            // refused too.
            const fs::file_status s = it->symlink_status();
            const bool known = fs::is_regular_file(s) ? ours.contains(name)
                               : fs::is_directory(s)  ? folders.contains(name)
                                                      : false;
            if (!known) {
                throw ExportRefused(dir + " holds " + name +
                                    ", which no export writes: give an empty or new folder");
            }
        }
        // A failure to open or advance the iterator ends the loop early, so it must be told apart
        // from a complete walk before anything is written.
        if (error) throw ExportRefused("cannot read " + dir + ": " + error.message());
    }
    fs::create_directories(dir, error);
    for (const std::string& folder : folders) {
        // A call that succeeds clears `error`, so the test keeps the first failure from being lost
        // to a later folder.
        if (!error) fs::create_directories(fs::path(dir) / folder, error);
    }
    if (error)
        throw output::OutputError("cannot make the folders of " + dir + ": " + error.message());
    // Holds every file open to being committed until all are written. An exception from Write or
    // Close leaves this function before the first Commit, so a full disk while staging does not
    // replace part of an earlier export.
    std::vector<std::unique_ptr<output::AtomicFile>> staged;
    for (const ExportFile& f : files) {
        staged.push_back(std::make_unique<output::AtomicFile>((fs::path(dir) / f.path).string(),
                                                              output::Streams::kRefuse));
        staged.back()->Write(f.bytes.data(), f.bytes.size());
        staged.back()->Close();
    }
    // A separate pass on purpose: moving Commit into the loop above would put early files in place
    // before later ones are known to be complete.
    for (auto& file : staged) file->Commit();
}

}  // namespace retrace::host::exporter
