// A viewport's logo, axis triad and ruler never overlap, down to small
// viewports, and stay inside the viewport.
#include <gtest/gtest.h>

#include "scene/OverlayLayout.h"

namespace {

bool Inside(const OverlayRect& r, float W, float H) {
    return r.empty() || (r.x >= 0 && r.y >= 0 && r.x + r.w <= W + 1e-3f && r.y + r.h <= H + 1e-3f);
}

TEST(OverlayLayout, LogoTriadAndRulerNeverOverlap) {
    for (bool ruler : {false, true})
        for (float W = 200; W <= 1600; W += 7)
            for (float H = 150; H <= 1200; H += 11) {
                const OverlayLayout l = OverlayLayout::compute(W, H, 126, 35, ruler);
                SCOPED_TRACE(testing::Message() << W << " x " << H << (ruler ? " ruler" : ""));
                ASSERT_FALSE(l.logo.overlaps(l.triad));
                ASSERT_FALSE(l.logo.overlaps(l.ruler));
                ASSERT_FALSE(l.triad.overlaps(l.ruler));
                ASSERT_TRUE(Inside(l.logo, W, H) && Inside(l.triad, W, H) && Inside(l.ruler, W, H));
                ASSERT_EQ(l.logoShown, !l.logo.empty());
            }
}

TEST(OverlayLayout, LogoShownWhereItFitsAndTheTriadMakesRoom) {
    struct Case {
        float W, H;
        bool ruler, logo;
    };
    // A quarter of the default guiviewer window, and small viewports.
    const Case cases[] = {{450, 330, false, true}, {450, 330, true, true}, {300, 200, false, true},
                          {300, 200, true, false}, {200, 150, false, true}, {120, 60, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << " x " << c.H);
        const OverlayLayout l = OverlayLayout::compute(c.W, c.H, 126, 35, c.ruler);
        EXPECT_EQ(l.logoShown, c.logo);
        if (l.logoShown) {
            EXPECT_GE(l.triad.y, l.logo.y + l.logo.h);
        } else {
            EXPECT_EQ(l.triad.y, 0.0f) << "the triad keeps its corner without a logo";
        }
    }
    // Without a logo the triad is where it always was.
    const OverlayLayout none = OverlayLayout::compute(400, 300, 0, 0, false);
    EXPECT_FALSE(none.logoShown);
    EXPECT_FLOAT_EQ(none.triad.x, 400 - 60 - 10);
    EXPECT_FLOAT_EQ(none.triad.w, 60);
}

}  // namespace
