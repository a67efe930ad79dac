/*
 * Checks the scene text format and the two fonts its lines are drawn with. Scene sources are
 * parsed against PictureSlots, which says what lines a picture takes, and the result is either a
 * Scene to look values up in or a SceneError naming file, line and reason. The error cases depend
 * on the fonts as well, since a text is refused when a glyph is missing or the line is too wide.
 * The shipped scene files go through the same parser, and the last test checks the glyphs
 * themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "pictures.h"
#include "scene.h"

namespace retrace::pcx {
namespace {

TEST(Scene, ReadsTextsInOrder) {
    const Scene s = ParseScene("exit.pic",
                               "# a comment\n"
                               "picture: exit\n"
                               "\n"
                               "seed: 42\n"
                               "headline: FIRST\n"
                               "message: see you\n"
                               "  headline:   SECOND  \n"
                               "footer: bye\n",
                               PictureSlots);
    EXPECT_EQ(s.picture, "exit");
    EXPECT_EQ(s.seed, 42u);
    // Lines with the same key are collected in file order even with another key between them, and
    // the spaces around key and text are dropped.
    EXPECT_EQ(s.Texts("headline"), (std::vector<std::string>{"FIRST", "SECOND"}));
    EXPECT_EQ(s.Text("message"), "see you");
}

TEST(Scene, ReportsFileLineAndReason) {
    struct Case {
        const char* name;
        std::string source;
        // Matched as a part of the message, so a case can stop short: "too wide" leaves out the
        // measured width that follows.
        std::string says;
    };
    const std::string intro = "picture: intro\nlogo: RETRACE\nsubtitle: issue 1\n";
    const Case cases[] = {
        {"no picture line", "logo: RETRACE\n",
         "x.pic:1: the first line must be \"picture: <name>\""},
        {"empty file", "", "x.pic:1: no \"picture\" line"},
        {"unknown picture", "picture: outro\n", "x.pic:1: unknown picture \"outro\""},
        {"second picture", "picture: intro\npicture: exit\n", "x.pic:2: second \"picture\" line"},
        {"no colon", "picture: intro\nlogo RETRACE\n", "x.pic:2: expected \"key: text\""},
        {"unknown key", intro + "title: hello\n", "x.pic:4: picture intro has no \"title\""},
        {"missing glyph", intro + "credit: a b~c\n",
         "x.pic:4: the text font has no glyph for '~' (column 12)"},
        {"lower case in the logo", "picture: intro\nlogo: Retrace\n",
         "x.pic:2: the display font has no glyph for 'e' (column 8)"},
        {"too wide", "picture: intro\nlogo: RETRACE MAGAZINE\n",
         "x.pic:2: \"RETRACE MAGAZINE\" is"},
        {"too many", "picture: exit\nheadline: A\nheadline: B\nheadline: C\n",
         "x.pic:4: more than 2 \"headline\" lines"},
        {"too few", "picture: intro\nlogo: RETRACE\nsubtitle: issue 1\n",
         "x.pic:1: picture intro needs 1 \"credit\" line, found 0"},
        {"empty text", intro + "credit:\n", "x.pic:4: \"credit\" with no text"},
        {"bad seed", "picture: intro\nseed: -3\n", "x.pic:2: seed \"-3\" is not a number"},
        {"second seed", "picture: intro\nseed: 1\nseed: 2\n", "x.pic:3: second \"seed\" line"},
    };
    for (const Case& c : cases) {
        try {
            ParseScene("x.pic", c.source, PictureSlots);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SceneError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(Scene, TheIssuesScenesParse) {
    for (const char* name : {"intro", "exit"}) {
        const Scene s = ReadScene(
            std::string(RETRACE_SOURCE_DIR) + "/content/pictures/" + name + ".pic", PictureSlots);
        EXPECT_EQ(s.picture, name);
    }
}

TEST(Fonts, EveryGlyphIsDrawnAndSpaced) {
    for (const Font* f : {&DisplayFont(), &TextFont()}) {
        SCOPED_TRACE(f->name);
        // Find returns null for a character the font lacks. These are assertions because the width
        // check below dereferences the result for 'A'.
        for (char c = 'A'; c <= 'Z'; ++c) ASSERT_NE(f->Find(c), nullptr) << c;
        for (char c = '0'; c <= '9'; ++c) ASSERT_NE(f->Find(c), nullptr) << c;
        for (const Glyph& g : f->glyphs) {
            bool any = false;
            for (int r = 0; r < f->height; ++r) {
                for (int col = 0; col < g.Width(); ++col) any = any || g.Set(col, r);
            }
            // Works both ways: a glyph without a single set pixel is an error unless it is the
            // space, and a space with a pixel set is one too.
            EXPECT_EQ(any, g.code != ' ') << "glyph '" << g.code << "'";
        }
        // Widths add up glyph by glyph with the spacing between.
        const int a = f->Find('A')->Width();
        // Spacing goes between glyphs and not after the last: with a width of 5 and a spacing of
        // 1, "AA" measures 11.
        EXPECT_EQ(f->LineWidth("AA"), 2 * a + f->spacing);
    }
    for (char c = 'a'; c <= 'z'; ++c) ASSERT_NE(TextFont().Find(c), nullptr) << c;
    // The display font has capitals but no 'a'; a scene that sets lower case in it is refused
    // rather than drawn with gaps.
    EXPECT_EQ(DisplayFont().Find('a'), nullptr);
}

}  // namespace
}  // namespace retrace::pcx
