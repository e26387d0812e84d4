#include "model/DisplayLayout.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace quarn::linux_desktop {
namespace {

class X11WindowServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.arrangeMainWithDisplayToItsLeft());
    }

    // Gives the output an EDID base block with the given manufacturer id, as a monitor has.
    void setEdidVendor(const char* outputName, std::uint16_t vendor)
    {
        ::Display* x = XOpenDisplay(server.displayName().c_str());
        ASSERT_TRUE(x);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        std::array<unsigned char, 128> edid{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                            static_cast<unsigned char>(vendor >> 8), static_cast<unsigned char>(vendor)};
        unsigned sum = 0;
        for (unsigned char b : edid) sum += b;
        edid[127] = static_cast<unsigned char>(256 - sum % 256);
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
            if (std::string(info->name, static_cast<std::size_t>(info->nameLen)) == outputName) {
                XRRChangeOutputProperty(x, resources->outputs[i], XInternAtom(x, RR_PROPERTY_RANDR_EDID, False),
                                        XA_INTEGER, 8, PropModeReplace, edid.data(), static_cast<int>(edid.size()));
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        XSync(x, False);
        XCloseDisplay(x);
    }

    static const WindowServer::Display* withWidth(const std::vector<WindowServer::Display>& list, double width)
    {
        auto it = std::find_if(list.begin(), list.end(), [width](const auto& d) { return d.bounds.width == width; });
        return it == list.end() ? nullptr : &*it;
    }

    testing::XorgDummyServer server;
};

TEST_F(X11WindowServerTest, ActiveOutputsInCoordinatesOfThePrimary)
{
    X11WindowServer windowServer(server.displayName());
    auto list = windowServer.activeDisplays();
    ASSERT_EQ(list.size(), 2u);
    auto* primary = withWidth(list, 1920);
    auto* left = withWidth(list, 1440);
    ASSERT_TRUE(primary && left);
    EXPECT_EQ(primary->bounds, (Rect{0, 0, 1920, 1080}));
    EXPECT_TRUE(primary->isMain);
    EXPECT_EQ(left->bounds, (Rect{-1440, 0, 1440, 900}));
    EXPECT_FALSE(left->isMain);
    EXPECT_FALSE(primary->isBuiltIn);
    EXPECT_EQ(primary->vendorNumber, 0u);

    // UUIDs are persistent: another connection names the same outputs alike.
    ASSERT_TRUE(primary->uuid && left->uuid);
    EXPECT_EQ(primary->uuid->size(), 36u);
    EXPECT_NE(*primary->uuid, *left->uuid);
    auto again = X11WindowServer(server.displayName()).activeDisplays();
    EXPECT_EQ(withWidth(again, 1920)->uuid, primary->uuid);

    // A mirror counts as a display of its own; a switched-off output does not.
    ASSERT_TRUE(server.xrandr({"--addmode", "DUMMY2", "q1920x1080"}));
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY2", "--mode", "q1920x1080", "--same-as", "DUMMY0"}));
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY1", "--off"}));
    list = windowServer.activeDisplays();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].bounds, list[1].bounds);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; }), 1);
}

TEST_F(X11WindowServerTest, EdidGivesTheVendorAndOwnVirtualDisplaysAreLeftOut)
{
    auto windowServer = std::make_shared<X11WindowServer>(server.displayName());
    auto before = withWidth(windowServer->activeDisplays(), 1440)->uuid;
    setEdidVendor("DUMMY1", DisplayLayout::kVirtualDisplayVendorNumber);
    auto list = windowServer->activeDisplays();
    auto* marked = withWidth(list, 1440);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->vendorNumber, DisplayLayout::kVirtualDisplayVendorNumber);
    EXPECT_NE(marked->uuid, before);

    Platform platform;
    platform.windowServer = windowServer;
    Platform::install(platform);
    auto displays = DisplayLayout::displays();
    Platform::install({});
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].bounds, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(displays[0].form, DisplayForm::external);
}

TEST_F(X11WindowServerTest, NoServerMeansNoDisplaysAndDoesNotEndTheProcess)
{
    X11WindowServer windowServer(server.displayName());
    EXPECT_EQ(windowServer.activeDisplays().size(), 2u);
    server.stop();
    EXPECT_TRUE(windowServer.activeDisplays().empty());
    EXPECT_TRUE(windowServer.activeDisplays().empty());
}

}  // namespace
}  // namespace quarn::linux_desktop
