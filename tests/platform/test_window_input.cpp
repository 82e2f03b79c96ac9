// test_window_input.cpp -- real X input by xdotool, a close request by Xlib, a quit signal,
// SDL virtual joysticks, the relative mouse, the cursor, binding by name and device ids
#include "platform/host/host.h"
#include "platform/platform_local.h"
#include "platform/vokl.h"
#include "tests/common/vokl_test_window.h"
#include "tests/platform/window_test_log.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Checks that input reaches the window's event queue and axes with the right codes, values and
// times, and that device names bind to the right codes. Input comes from xdotool, an X client
// message, a signal, pushed SDL events or virtual sticks, and the tests then read it back through
// `collect` or through a pump followed by axis reads. Most of them call `drain` first, so that
// leftovers of the set-up don't count as results. The binding and id tests need no display: they
// hang fake devices on a zeroed window record.
extern char **environ;

using vltest::log_mark;
using vltest::on_own_x_server;

namespace
{

// One event as read from the queue. Equality leaves out ms, so an expected list needs just code
// and pressed; the times are checked separately against a range.
struct Ev {
    int code, pressed;
    long long ms;
    bool operator==(const Ev &o) const { return code == o.code && pressed == o.pressed; }
};

// Lets gtest print a readable list when a comparison fails. The stream goes back to decimal before
// pressed, since std::hex would otherwise stick.
std::ostream &operator<<(std::ostream &os, const Ev &e)
{
    return os << "{0x" << std::hex << e.code << std::dec << "," << e.pressed << "}";
}

// Uses `vokl_time`, the clock the event stamps are compared with. Seconds are widened before the
// multiplication so that it can't overflow an int: 12 s and 345678 us give 12345.
long long now_ms(void)
{
    int s, us;
    vokl_time(&s, &us);
    return (long long)s * 1000 + us / 1000;
}

// Runs xdotool with the arguments (no shell) and waits for it; its exit status.
int xdotool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string prog = "xdotool";
    argv.push_back(&prog[0]);
    // argv needs writable char pointers, so the arguments are copied. The copy must live until the
    // spawn, and the loop takes references so that the pointers lead into it.
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Waiting reaps the child and means that xdotool has finished sending, though the events may
    // still be on their way to the window.
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and counts as a failure, like a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads events until want of them came or ms passed.
std::vector<Ev> collect(VoklWindow *w, size_t want, int ms)
{
    // May return fewer than want when the time runs out. Asking for one more than expected
    // therefore proves that no extra event came, at the price of waiting the whole time.
    std::vector<Ev> got;
    long long end = now_ms() + ms;
    while (got.size() < want && now_ms() < end) {
        Ev e;
        int s, us;
        if (vokl_event_next_timed(w, &e.code, &e.pressed, &s, &us)) {
            e.ms = (long long)s * 1000 + us / 1000;
            got.push_back(e);
        } else {
            SDL_Delay(2);
        }
    }
    return got;
}

// The count is meant to be out of reach, so this reads for the full 50 ms and drops what came.
void drain(VoklWindow *w)
{
    collect(w, 100000, 50);
}

unsigned long x11_window(VoklWindow *w)
{
    SDL_SysWMinfo info;
    // SDL wants the caller's version in the struct before the query and fails without it. A
    // failure gives 0, which is no X window.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window *)vokl_window_hwnd(w), &info)) return 0;
    return (unsigned long)info.info.x11.window;
}

class Input : public vltest::VoklWindowTest
{
  protected:
    // The log is chosen once per process, so its path is asked for before the base class opens the
    // window and may log.
    void SetUp() override
    {
        vltest::window_test_log_path();
        vltest::VoklWindowTest::SetUp();
    }
};

} // namespace

TEST_F(Input, RealKeysCharactersAndAClickGiveTheirCodes)
{
    if (!on_own_x_server()) return;
    unsigned long xw = x11_window(window);
    ASSERT_NE(xw, 0u);
    // the pointer in the window: without a window manager the keyboard follows it
    ASSERT_EQ(xdotool({"mousemove", "--sync", "--window", std::to_string(xw), "20", "20"}), 0);
    drain(window);
    // A key gives its press, then its character if it has one, then its release; the character has
    // no release of its own. Shift changes the character to 'A' but not the key code 0x101E, and
    // Ctrl+C gives character 3. Right gives no character.
    const struct {
        std::vector<std::string> args;
        std::vector<Ev> want;
    } cases[] = {
        {{"key", "Right"}, {{0x114D, 1}, {0x114D, 0}}},
        {{"key", "a"}, {{0x101E, 1}, {'a', 1}, {0x101E, 0}}},
        {{"keydown", "shift", "keydown", "a", "keyup", "a", "keyup", "shift"},
         {{0x102A, 1}, {0x101E, 1}, {'A', 1}, {0x101E, 0}, {0x102A, 0}}},
        {{"keydown", "ctrl", "keydown", "c", "keyup", "c", "keyup", "ctrl"},
         {{0x101D, 1}, {0x102E, 1}, {3, 1}, {0x102E, 0}, {0x101D, 0}}},
        {{"key", "BackSpace"}, {{0x100E, 1}, {8, 1}, {0x100E, 0}}},
        {{"key", "Delete"}, {{0x1153, 1}, {127, 1}, {0x1153, 0}}},
        {{"click", "1"}, {{VOKL_MOUSE_LEFT, 1}, {VOKL_MOUSE_LEFT, 0}}},
    };
    for (const auto &c : cases) {
        long long before = now_ms();
        ASSERT_EQ(xdotool(c.args), 0) << c.args.back();
        // generous deadlines: collect returns as soon as the events are in
        std::vector<Ev> got = collect(window, c.want.size(), 20000);
        long long after = now_ms();
        EXPECT_EQ(got, c.want) << c.args.back();
        for (const Ev &e : got) {
            EXPECT_GE(e.ms, before) << c.args.back();
            EXPECT_LE(e.ms, after) << c.args.back();
        }
        // nothing more comes of it: the next events are those of a marker key sent after it
        ASSERT_EQ(xdotool({"key", "F10"}), 0);
        // A surplus event from the case would take one of the two places here and break the
        // comparison, so no fixed waiting time is needed.
        EXPECT_EQ(collect(window, 2, 20000), (std::vector<Ev>{{0x1044, 1}, {0x1044, 0}}))
            << c.args.back();
    }
}

TEST_F(Input, TheCursorAxesReportTheWindowPixel)
{
    if (!on_own_x_server()) return;
    unsigned long xw = x11_window(window);
    // The two coordinates differ, so swapped axes would show.
    ASSERT_EQ(xdotool({"mousemove", "--sync", "--window", std::to_string(xw), "50", "61"}), 0);
    VoklAxis *x = vokl_axis_open(window, "cursor-x");
    VoklAxis *y = vokl_axis_open(window, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    // The pointer's movement has to be pumped in before the axes can report it.
    vokl_pump_messages(window);
    EXPECT_EQ(vokl_axis_read(x), 50);
    EXPECT_EQ(vokl_axis_read(y), 61);
    // Both axes belong to one device, which counts its open axes.
    EXPECT_EQ(x->device->axis_refs, 2);
    vokl_axis_close(x);
    vokl_axis_close(y);
    drain(window);
}

TEST_F(Input, AWindowManagersCloseRequestGivesOneCloseAndTheWindowStays)
{
    drain(window);
    // A second connection plays the window manager, so none has to be running.
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = (Window)x11_window(window);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server sends the event to the client that created the window.
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    // Room for two events, so a repeated close would be seen.
    std::vector<Ev> got = collect(window, 2, 500);
    EXPECT_EQ(got, (std::vector<Ev>{{VOKL_CLOSE, 1}}));
    // A frame can still be begun, which shows that the request alone doesn't destroy the window.
    VoklSurface *s = vokl_gl_begin_frame(window);
    ASSERT_NE(s, nullptr);
    vokl_gl_end_frame(window);
}

TEST_F(Input, AQuitSignalIsACloseRequest)
{
    drain(window);
    // Without that handler the default action of SIGTERM would end the test process.
    raise(SIGTERM); // SDL's handler turns it into its quit event
    std::vector<Ev> got = collect(window, 2, 500);
    EXPECT_EQ(got, (std::vector<Ev>{{VOKL_CLOSE, 1}}));
}

TEST_F(Input, RelativeMouseGivesTheMovementThenZero)
{
    vokl_mouse_device_add(window);
    VoklAxis *x = vokl_axis_open(window, "mouse-x");
    VoklAxis *y = vokl_axis_open(window, "mouse-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    drain(window);
    // Reading takes the movement gathered so far and sets it back to zero, so these two reads give
    // the checks below a clean start.
    vokl_axis_read(x); // whatever moved before
    vokl_axis_read(y);
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 7;
    e.motion.yrel = -3;
    // SDL copies the event into its queue, so the same struct can be changed and pushed again.
    // Both are pumped before the first read, which gives the sum 7 + 2 = 9.
    SDL_PushEvent(&e);
    e.motion.xrel = 2;
    e.motion.yrel = 0;
    SDL_PushEvent(&e);
    vokl_pump_messages(window);
    EXPECT_EQ(vokl_axis_read(x), 9);
    EXPECT_EQ(vokl_axis_read(x), 0);
    EXPECT_EQ(vokl_axis_read(y), -3);
    EXPECT_EQ(vokl_axis_read(y), 0);
    // relative axes are not offered to the capture
    for (const char *const *n = vokl_window_names(window); *n; n++)
        EXPECT_NE(strncmp(*n, "Mouse", 5), 0) << *n;
    vokl_axis_close(x);
    vokl_axis_close(y);
}

TEST(Joysticks, VirtualSticksAreNamedReadAndQueued)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    vltest::window_test_log_path();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    // Four axes and six buttons here, two axes and three buttons on the second stick. Both are
    // attached before the window opens, so that opening it finds them.
    int i1 = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 6, 0);
    int i2 = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 3, 0);
    ASSERT_GE(i1, 0);
    ASSERT_GE(i2, 0);
    size_t mark = log_mark();
    VoklWindow *w = vokl_gl_window_open("sticks", 160, 120, 24, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_LOGGED_SINCE(mark, "Joystick 1 (");
    EXPECT_LOGGED_SINCE(mark, "Adding axis \"Joystick2 axis 1\"\n");

    std::vector<std::string> names;
    for (const char *const *n = vokl_window_names(w); *n; n++)
        names.push_back(*n);
    EXPECT_EQ(names, (std::vector<std::string>{"Joystick1 axis 0", "Joystick1 axis 1",
                                               "Joystick1 axis 2", "Joystick1 axis 3",
                                               "Joystick2 axis 0", "Joystick2 axis 1"}));

    // Goes from device index to instance id to the open joystick. SDL finds only joysticks that
    // are open, so a non-null result also shows that the window opened them.
    SDL_Joystick *j1 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i1));
    SDL_Joystick *j2 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i2));
    ASSERT_NE(j1, nullptr);
    ASSERT_NE(j2, nullptr);
    SDL_JoystickSetVirtualAxis(j1, 0, -32768);
    SDL_JoystickSetVirtualAxis(j1, 3, 12345);
    SDL_JoystickSetVirtualAxis(j2, 1, 32767);
    vokl_pump_messages(w);
    // The names cover the aliases and both device spellings. The lowest raw value, -32768, reads
    // as -32767, which makes the range symmetrical, and an axis nobody moved reads 0.
    const struct {
        const char *name;
        int value;
    } axes[] = {{"joystick-a-x", -32767},
                {"Joystick1 axis 3", 12345},
                {"Joystick1.axis[1]", 0},
                {"joystick-b-y", 32767}};
    for (const auto &a : axes) {
        VoklAxis *axis = vokl_axis_open(w, a.name);
        ASSERT_NE(axis, nullptr) << a.name;
        EXPECT_EQ(vokl_axis_read(axis), a.value) << a.name;
        vokl_axis_close(axis);
    }
    // Axes count from 0, so 4 is the first one past the end of a stick with four.
    EXPECT_EQ(vokl_axis_open(w, "Joystick1.axis[4]"), nullptr);
    EXPECT_EQ(vokl_axis_open(w, "Joystick3.axis[0]"), nullptr);

    int code = -1;
    // The alias counts buttons from 1 and the device from 0: "joystick-a-1" is button 0, whose
    // code is the device id plus 0.
    ASSERT_EQ(vokl_bind_key(w, &code, "joystick-a-1"), 1);
    VoklInputDevice *d = nullptr;
    for (VoklInputDevice *p = vokl_window_devices(w); p; p = p->next)
        if (strcmp(p->name, "Joystick1") == 0) d = p;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(code, d->id + 0);
    EXPECT_TRUE(d->buttons_open);
    EXPECT_STREQ(vokl_key_name(w, code), "Joystick1 button 0");
    int b2 = -1;
    ASSERT_EQ(vokl_bind_key(w, &b2, "Joystick2 button 2"), 1);
    // A refused binding leaves b2 alone, so it still holds button 2 for the event check below.
    EXPECT_EQ(vokl_bind_key(w, &b2, "Joystick2 button 3"), 0); // it has 3

    drain(w);
    long long before = now_ms();
    // Each change is collected before the next is made. A virtual stick holds just its present
    // state, so a press and release between two updates would leave nothing to report.
    SDL_JoystickSetVirtualButton(j1, 0, 1);
    std::vector<Ev> got = collect(w, 1, 10000);
    SDL_JoystickSetVirtualButton(j1, 0, 0);
    std::vector<Ev> more = collect(w, 1, 10000);
    got.insert(got.end(), more.begin(), more.end());
    SDL_JoystickSetVirtualButton(j2, 2, 1);
    more = collect(w, 1, 10000);
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_EQ(got, (std::vector<Ev>{{d->id + 0, 1}, {d->id + 0, 0}, {b2, 1}}));
    for (const Ev &e : got) {
        EXPECT_GE(e.ms, before);
        EXPECT_LE(e.ms, now_ms());
    }

    mark = log_mark();
    vokl_gl_window_close(w);
    EXPECT_LOGGED_SINCE(mark, "Closing input devices\n");
    EXPECT_LOGGED_SINCE(mark, "Killing Joystick1\n");
    EXPECT_LOGGED_SINCE(mark, "Killing Joystick2\n");
    // The later index goes first, because detaching a stick moves the indices behind it down.
    SDL_JoystickDetachVirtual(i2);
    SDL_JoystickDetachVirtual(i1);
}

// ---- binding and ids over a window record of fake devices (no display) ----

namespace
{

int fake_ok(VoklInputDevice *)
{
    return 1;
}
void fake_nothing(VoklInputDevice *) {}
// A different value for each index, so axes can be told apart.
int fake_axis(VoklInputDevice *, int index)
{
    return 100 + index;
}
// Pairs with the calloc in `fake_device`.
void fake_free(VoklInputDevice *d)
{
    free(d);
}
const VoklDeviceOps FAKE_OPS = {fake_ok, fake_ok, fake_nothing, fake_axis, fake_nothing, fake_free};

// Builds a device with no hardware behind it. The window's list owns it once added, and
// `vokl_devices_close_all` frees it through its ops, so the pointer is dead after that call.
VoklInputDevice *fake_device(VoklWindow *w, const char *name, int buttons)
{
    VoklInputDevice *d = (VoklInputDevice *)calloc(1, sizeof(VoklInputDevice));
    snprintf(d->name, sizeof d->name, "%s", name);
    // The id is worked out against the devices already in the window, so it is set before this one
    // joins them.
    d->id = vokl_device_id_from_name(w, name);
    d->button_count = buttons;
    d->axis_count = 2;
    d->ops = &FAKE_OPS;
    vokl_device_add(w, d);
    return d;
}

} // namespace

TEST(Binding, ButtonNamesAndLimits)
{
    VoklWindow w;
    memset(&w, 0, sizeof w);
    // With 500 buttons the device itself would allow 256 and 300; their refusal below shows that
    // the limit of 255 holds whatever the device has.
    VoklInputDevice *big = fake_device(&w, "Pad", 500);
    const struct {
        const char *name;
        int code; // -1 = refused
    } cases[] = {
        {"Pad.key[0]", big->id}, {"Pad button 255", big->id + 255},
        {"Pad.key[300]", -1},    {"Pad.key[-1]", -1},
        {"Pad button 256", -1},  {"Other.key[0]", -1},
        {"Left", 0x114B},        {"0x1d", 0x101D},
        {"garbage", -1},
    };
    for (const auto &c : cases) {
        // The start value -5 is neither a code nor the table's -1, so it shows that a refused name
        // leaves the variable untouched.
        int code = -5;
        EXPECT_EQ(vokl_bind_key(&w, &code, c.name), c.code != -1) << c.name;
        EXPECT_EQ(code, c.code == -1 ? -5 : c.code) << c.name;
    }
    EXPECT_STREQ(vokl_key_name(&w, big->id + 7), "Pad button 7");
    vokl_devices_close_all(&w);
    EXPECT_EQ(vokl_window_devices(&w), nullptr);
}

TEST(Binding, ASecondAliasIsIgnoredWithItsLine)
{
    vltest::window_test_log_path();
    size_t mark = log_mark();
    // Aliases take no window and the first one given stays in force, so the name must be one that
    // nothing else in the process defines.
    EXPECT_EQ(vokl_alias("test-brake", "Joystick1.key[1]"), 1);
    EXPECT_EQ(vokl_alias("test-brake", "Joystick2.key[1]"), 0);
    EXPECT_STREQ(vokl_alias_lookup("test-brake"), "Joystick1.key[1]");
    EXPECT_LOGGED_SINCE(mark, "Second alias for 'test-brake' ('Joystick2.key[1]') ignored\n");
}

TEST(DeviceIds, StayInBits16To30AndDistinct)
{
    VoklWindow w;
    memset(&w, 0, sizeof w);
    // bytes of 0x80 and above sum negative; "abcd" and "cbad" have the same sums
    const char *names[] = {
        "Joystick1", "Joystick2", "cursor",      "Mouse", "\xff\xff", "\x80\x80\x80\x80\x80",
        "abcd",      "cbad",      "Joystick1#2", ""};
    std::vector<int> ids;
    for (const char *n : names) {
        VoklInputDevice *d = fake_device(&w, n, 1);
        EXPECT_NE(d->id, 0) << n;
        // The mask covers the sign bit and the low 16 bits. With those clear, an id is positive
        // and adding a button number up to 255 can't run into another device's id.
        EXPECT_EQ((unsigned)d->id & 0x8000FFFFu, 0u) << n;
        for (int other : ids)
            EXPECT_NE(d->id, other) << n;
        ids.push_back(d->id);
    }
    // e = o = -1: (-257 mod 0x8000) = 0x7EFF
    EXPECT_EQ(ids[4], 0x7EFF0000);
    // the collision moves on by one
    EXPECT_EQ(ids[7], ids[6] + 0x10000);
    // "" sums to 0, which is never an id
    EXPECT_EQ(ids[9], 0x10000);
    vokl_devices_close_all(&w);
}
