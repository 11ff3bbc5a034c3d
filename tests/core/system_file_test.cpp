// The system file and --unit options of `qsr-tool serve`: what is read, and
// a clear refusal for every fault (each case names a piece of the message).

#include <gtest/gtest.h>

#include <string>

#include "control/system_file.h"

namespace qsr::control {
namespace {

// The parser matches names without regard to case: group "mains" lists "RIGHT" for the unit
// spelled "Right", and member paths may add an out/N or in/sum channel in any case. Units and
// groups still keep the spelling the file gave them.
TEST(SystemFile, ReadsUnitsAndGroups) {
    SystemFile s;
    std::string why;
    // ASSERT stops the test here if parsing fails, so the size checks below never index into empty
    // lists; streaming `why` puts the refusal text into the failure output.
    ASSERT_TRUE(ParseSystemFile(R"({
      "units": [
        {"name": "left",  "port": "/dev/ttyUSB0"},
        {"name": "Right", "port": "rfc2217://10.0.0.21:2217", "device": 2},
        {"name": "subs",  "port": "COM3", "device": 16}
      ],
      "groups": [
        {"name": "mains", "members": ["left", "RIGHT"]},
        {"name": "lows",  "members": ["subs", "left/out/3", "right/OUT/3", "left/in/sum"]}
      ]
    })",
                                s, why))
        << why;
    ASSERT_EQ(s.units.size(), 3u);
    EXPECT_EQ(s.units[0].name, "left");
    EXPECT_EQ(s.units[0].port, "/dev/ttyUSB0");
    EXPECT_EQ(s.units[0].device, 1);  // the default
    // The name keeps its capital letter as written, even though the group below finds it through
    // the lower-case "RIGHT".
    EXPECT_EQ(s.units[1].name, "Right");
    EXPECT_EQ(s.units[1].device, 2);
    EXPECT_EQ(s.units[2].device, 16);
    ASSERT_EQ(s.groups.size(), 2u);
    EXPECT_EQ(s.groups[1].name, "lows");
    // Members come back as written and in file order, mixed-case paths such as "right/OUT/3"
    // included; checking them against the units does not rewrite them.
    EXPECT_EQ(s.groups[1].members, (std::vector<std::string>{"subs", "left/out/3", "right/OUT/3", "left/in/sum"}));

    // A fresh target shows that a file without a "groups" key is accepted and ends with an empty
    // group list; only "units" is required.
    SystemFile noGroups;
    EXPECT_TRUE(ParseSystemFile(R"({"units":[{"name":"a","port":"/dev/ttyS0"}]})", noGroups, why)) << why;
    EXPECT_TRUE(noGroups.groups.empty());
}

// The message names the fault and where it sits: "units[0]:" before a unit has a usable name,
// "unit 'a':" once it has one, and "group 'g':" for groups.
TEST(SystemFile, RefusesEveryFaultWithItsReason) {
    // One case per refused text: `text` is the file content given to the parser and `says` must
    // occur somewhere in the refusal.
    struct Case {
        const char* text;
        const char* says;  // a piece of the message
    };
    // The order of checks shows through these cases: `{"units": [], "colour": 1}` is refused for
    // the unknown key, not for the empty list. A 33-character name is refused ("longer than 32"),
    // and protocol words are refused whatever their case ("Group"). The device refusal quotes the
    // JSON value as written, 1.5 or "2". Two ports count as one line however they are spelled, so
    // doubled or trailing slashes, scheme, host case and COM case all fold together. Deeply nested
    // arrays stop at a depth limit, not at the object check.
    const Case cases[] = {
        {"", "not JSON"},
        {"{\"units\": [", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {"{}", "no list of units"},
        {R"({"units": {}})", "no list of units"},
        {R"({"units": []})", "no units"},
        {R"({"units": [], "colour": 1})", "unknown key 'colour'"},
        {R"({"units": [{"name": "a", "port": "/dev/x", "baud": 9600}]})", "units[0]: unknown key 'baud'"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["a"], "x": 1}]})",
         "groups[0]: unknown key 'x'"},
        {R"({"units": ["left"]})", "units[0]: not an object"},
        {R"({"units": [{"port": "/dev/x"}]})", "units[0]: no name"},
        {R"({"units": [{"name": 7, "port": "/dev/x"}]})", "units[0]: the name must be a text"},
        {R"({"units": [{"name": "", "port": "/dev/x"}]})", "must not be empty"},
        {R"({"units": [{"name": "front left", "port": "/dev/x"}]})", "only letters, digits"},
        {R"({"units": [{"name": "abcdefghijabcdefghijabcdefghijabc", "port": "/dev/x"}]})", "longer than 32"},
        {R"({"units": [{"name": "Group", "port": "/dev/x"}]})", "word of the protocol"},
        {R"({"units": [{"name": "mute_all", "port": "/dev/x"}]})", "word of the protocol"},
        {R"({"units": [{"name": "a"}]})", "unit 'a': no port"},
        {R"({"units": [{"name": "a", "port": 5}]})", "unit 'a': the port must be a text"},
        {R"({"units": [{"name": "a", "port": ""}]})", "unit 'a': the port must not be empty"},
        {R"({"units": [{"name": "a", "port": "socket://host"}]})", "unit 'a':"},
        {R"({"units": [{"name": "a", "port": "COM17"}]})", "COM numbers are 1..16"},
        {R"({"units": [{"name": "a", "port": "/dev/x", "device": 0}]})", "device number is a whole number 1..16"},
        {R"({"units": [{"name": "a", "port": "/dev/x", "device": 17}]})", "1..16, not 17"},
        {R"({"units": [{"name": "a", "port": "/dev/x", "device": 1.5}]})", "1..16, not 1.5"},
        {R"({"units": [{"name": "a", "port": "/dev/x", "device": "2"}]})", "1..16, not \"2\""},
        {R"({"units": [{"name": "a", "port": "/dev/x"}, {"name": "A", "port": "/dev/y"}]})",
         "'A' is used twice"},
        // One line, one unit: however the port is written.
        {R"({"units": [{"name": "a", "port": "/dev/x"}, {"name": "b", "port": "/dev//x/"}]})",
         "'a' and 'b' are both on"},
        {R"({"units": [{"name": "a", "port": "socket://Box:4001"}, {"name": "b", "port": "rfc2217://box:4001"}]})",
         "each unit needs a line of its own"},
        {R"({"units": [{"name": "a", "port": "com2"}, {"name": "b", "port": "COM2"}]})", "both on"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": {}})", "\"groups\" must be a list"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"members": ["a"]}]})", "groups[0]: no name"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g h", "members": ["a"]}]})",
         "only letters, digits"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g"}]})",
         "group 'g': no list of members"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": []}]})",
         "group 'g': no members"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": [1]}]})",
         "a member must be a text"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["b"]}]})",
         "names unit 'b', which the system does not have"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["b/out/1"]}]})",
         "names unit 'b'"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["a/out/7"]}]})",
         "'out/7' is not a channel"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["a/out/1/gain"]}]})",
         "is not a channel"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["a/setup"]}]})",
         "is not a channel"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["a", "A"]}]})",
         "member 'A' is named twice"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["a/out/1", "a/OUT/1"]}]})",
         "named twice"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "g", "members": ["a/out/1", "a"]}]})",
         "'a/out/1' is in the group already with its whole unit"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}],
             "groups": [{"name": "g", "members": ["a"]}, {"name": "G", "members": ["a"]}]})",
         "group name 'G' is used twice"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "A", "members": ["a"]}]})",
         "group name 'A' is the name of a unit"},
        {R"({"units": [{"name": "a", "port": "/dev/x"}], "groups": [{"name": "fade", "members": ["a"]}]})",
         "group name 'fade' is a word of the protocol"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         "nested too deeply"},
    };
    // SCOPED_TRACE adds the refused text to any failure report, since nothing else tells which
    // array entry failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SystemFile s;
        // The target starts with one unit so the checks at the end can show that a refused file
        // leaves it exactly as it was: neither cleared nor partly filled.
        s.units.push_back({"kept", "/dev/kept", 1});
        std::string why;
        EXPECT_FALSE(ParseSystemFile(c.text, s, why));
        // Only a fragment is compared, so the message may carry more context around it; `why` is
        // printed in full when the fragment is missing.
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // Nothing of a refused file is taken.
        ASSERT_EQ(s.units.size(), 1u);
        EXPECT_EQ(s.units[0].name, "kept");
    }
}

// ParseUnitOption reads NAME=PORT with an optional @N device suffix, and the device defaults to 1
// as in the file. Leading zeros are allowed, even twenty of them before 16, so the digits are read
// as a number and not as a fixed-width field.
TEST(SystemFile, UnitOptions) {
    struct Case {
        const char* text;
        const char* name;
        const char* port;
        int device;
    };
    const Case good[] = {
        {"left=/dev/ttyUSB0", "left", "/dev/ttyUSB0", 1},
        {"right=rfc2217://10.0.0.21:2217@2", "right", "rfc2217://10.0.0.21:2217", 2},
        {"subs=socket://[::1]:4001@16", "subs", "socket://[::1]:4001", 16},
        {"fill_1=COM3@07", "fill_1", "COM3", 7},
        {"left=/dev/ttyUSB0@0003", "left", "/dev/ttyUSB0", 3},
        {"left=/dev/ttyUSB0@000000000000000000016", "left", "/dev/ttyUSB0", 16},
        // An '@' not followed by a number belongs to the path.
        {"x=/dev/serial/by-id/usb@foo", "x", "/dev/serial/by-id/usb@foo", 1},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        SystemUnit u;
        std::string why;
        // ASSERT ends the test on the first option that fails to parse, before its fields are
        // compared.
        ASSERT_TRUE(ParseUnitOption(c.text, u, why)) << why;
        EXPECT_EQ(u.name, c.name);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.device, c.device);
    }
    // "left=@2" shows that the suffix is split off before the port is checked for being empty.
    // "left=/dev/x@" shows that a bare '@' is an error, unlike "@foo". Overflowing digits get the
    // range message, not a wrapped value. The rfc2217 refusal quotes the whole option text.
    const std::pair<const char*, const char*> bad[] = {
        {"left", "is not NAME=PORT"},
        {"=/dev/x", "must not be empty"},
        {"left=", "the port must not be empty"},
        {"left=@2", "the port must not be empty"},
        {"left=/dev/x@", "a device number 1..16 follows '@'"},
        {"left=/dev/x@0", "the device number is 1..16"},
        {"left=/dev/x@17", "the device number is 1..16"},
        {"left=/dev/x@0000", "the device number is 1..16"},
        {"left=/dev/x@0017", "the device number is 1..16"},
        {"left=/dev/x@99999999999999999999", "the device number is 1..16"},
        {"out=/dev/x", "word of the protocol"},
        {"a b=/dev/x", "only letters, digits"},
        {"left=rfc2217://nohost", "left=rfc2217://nohost"},
    };
    // Only the refusal and its message fragment are checked here; what is left in `u` after a
    // refusal is not.
    for (const auto& [text, says] : bad) {
        SCOPED_TRACE(text);
        SystemUnit u;
        std::string why;
        EXPECT_FALSE(ParseUnitOption(text, u, why));
        EXPECT_NE(why.find(says), std::string::npos) << why;
    }
}

TEST(SystemFile, SamePortNames) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", true},
        {"/dev/ttyUSB0", "/dev//ttyUSB0/", true},
        {"/dev/ttyUSB0", "/dev/ttyUSB1", false},
        {"socket://box:4001", "rfc2217://BOX:4001", true},
        {"socket://box:4001", "socket://box:4002", false},
        {"socket://[::1]:4001", "socket://[::1]:4001", true},
        // An IPv6 address in any of its spellings is one address.
        {"socket://[::1]:5000", "socket://[0:0:0:0:0:0:0:1]:5000", true},
        {"socket://[::1]:5000", "rfc2217://[0000::0001]:5000", true},
        {"socket://[fe80::A:1]:5000", "socket://[FE80:0:0:0:0:0:a:0001]:5000", true},
        {"socket://[::ffff:10.0.0.5]:5000", "socket://10.0.0.5:5000", true},
        {"socket://[::ffff:a00:5]:5000", "socket://10.0.0.5:5000", true},
        {"socket://[2001:db8::1]:5000", "socket://[2001:db8::1:0]:5000", false},
        {"socket://[::1]:5000", "socket://[::1]:5001", false},
        {"socket://[::1]:5000", "socket://[::2]:5000", false},
        {"COM1", "com1", true},
        {"COM1", "COM10", false},
    };
    // Each pair is checked in the order given only; the trace joins both texts so a failing pair
    // is named.
    for (const auto& [a, b, same] : cases) {
        SCOPED_TRACE(std::string(a) + " " + b);
        EXPECT_EQ(SamePortName(a, b), same);
    }
}

}  // namespace
}  // namespace qsr::control
