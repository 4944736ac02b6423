// The faceplate commands: a type's look and faceplate layout as JSON, and a
// parameter's value text, for built-in types and types from definition files.
#include <cstdio>
#include <expected>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli.h"
#include "formats/json_text.h"
#include "layout/faceplate.h"
#include "layout/layout_cache.h"
#include "look/value_text.h"
#include "modules/registry.h"

namespace vantorium::tool {

namespace {

using namespace vantorium::editor;

// The pretty text layout with the bookkeeping of which container is open.
class JsonOut {
public:
    // Pushes a fresh level but does no item bookkeeping for the parent, so inside another
    // container the caller must call key() or element() first; only the root object starts without
    // one.
    void begin(char bracket) {
        out_.open(bracket);
        open_.push_back(Level{});
    }
    void end(char bracket) {
        // Read before the pop: a level whose first is still true got no item, and close() is told
        // that the container is empty.
        const bool empty = open_.back().first;
        open_.pop_back();
        out_.close(bracket, empty);
    }
    // Registers an item in the innermost open container, then writes its name; exactly one value
    // or container has to follow. Needs an open container, since back() on an empty vector is
    // undefined.
    JsonOut& key(std::string_view k) {
        out_.item(open_.back().first);
        out_.key(k);
        return *this;
    }
    JsonOut& element() {
        out_.item(open_.back().first);
        return *this;
    }
    // The value writers append straight to the raw text and leave the levels alone, so each call
    // belongs right after key() or element().
    void text(std::string_view s) { json_io::append_quoted(out_.raw(), s); }
    void number(float v) { json_io::append_f32(out_.raw(), v); }
    // With only float and std::uint64_t overloads, an argument of another arithmetic type, such as
    // a 32-bit integer, is ambiguous and needs an explicit conversion at the call.
    void number(std::uint64_t v) { out_.raw() += std::to_string(v); }
    void flag(bool v) { out_.raw() += v ? "true" : "false"; }
    void null() { out_.raw() += "null"; }
    void colour(Colour c) { text(colour_text(c)); }
    std::string take() { return out_.take(); }

private:
    struct Level {
        bool first = true;
    };
    json_io::TextOut out_;
    std::vector<Level> open_;
};

// The switch has no default, so compilers that warn about unhandled enumerators can point here
// when a kind is added. A value outside the four ends up as "knob".
std::string_view kind_name(ControlKind k) {
    switch (k) {
        case ControlKind::Knob: return "knob";
        case ControlKind::Switch: return "switch";
        case ControlKind::InputJack: return "input_jack";
        case ControlKind::OutputJack: return "output_jack";
    }
    return "knob";
}

void put_look(JsonOut& o, const ModuleLook& l) {
    o.begin('{');
    o.key("bg").colour(l.bg);
    o.key("ink").colour(l.ink);
    o.key("knob").colour(l.knob);
    o.key("led").colour(l.led);
    o.key("accent").colour(l.accent);
    o.key("brushed").number(l.brushed);
    o.end('}');
}

void put_control(JsonOut& o, const FaceControl& c) {
    o.begin('{');
    o.key("label").text(c.label);
    o.key("style").text(c.style);
    o.key("boxed").flag(c.boxed);
    o.key("box_colour").colour(c.box_colour);
    o.key("box_width").number(c.box_width);
    o.key("box_height").number(c.box_height);
    o.key("index").number(c.index);
    o.key("x").number(c.x);
    o.key("y").number(c.y);
    o.key("size").number(c.size);
    o.key("label_y").number(c.label_y);
    o.key("label_size").number(c.label_size);
    o.key("label_width").number(c.label_width);
    o.key("label_colour").colour(c.label_colour);
    o.key("body_colour").colour(c.body_colour);
    o.key("pointer_colour").colour(c.pointer_colour);
    o.key("nut_colour").colour(c.nut_colour);
    o.key("light_colour").colour(c.light_colour);
    o.key("ticks").flag(c.ticks);
    o.key("kind").text(kind_name(c.kind));
    o.end('}');
}

void put_led(JsonOut& o, const FaceLed& l) {
    o.begin('{');
    o.key("kind").text(l.kind == LedKind::StepLed ? "step" : "light");
    o.key("index").number(l.index);
    o.key("x").number(l.x);
    o.key("y").number(l.y);
    o.key("colour").colour(l.colour);
    o.end('}');
}

// std::visit instantiates the lambda once per alternative and if constexpr keeps just the branch
// for that type, so a branch may use members that the other types lack.
void put_decor(JsonOut& o, const DecorElement& d) {
    o.begin('{');
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, DecorText>) {
                o.key("type").text("text");
                o.key("text").text(e.text);
                o.key("x").number(e.x);
                o.key("y").number(e.y);
                o.key("size").number(e.size);
            } else if constexpr (std::is_same_v<E, DecorCircle>) {
                o.key("type").text("circle");
                o.key("x").number(e.x);
                o.key("y").number(e.y);
                o.key("r").number(e.r);
                o.key("filled").flag(e.filled);
            } else {
                // Reached by every alternative besides text and circle: a rect is named "rect",
                // anything else "line". A new alternative with the same fields would also come out
                // as "line".
                o.key("type").text(std::is_same_v<E, DecorRect> ? "rect" : "line");
                o.key("x").number(e.x);
                o.key("y").number(e.y);
                o.key("w").number(e.w);
                o.key("h").number(e.h);
                if constexpr (std::is_same_v<E, DecorRect>) o.key("filled").flag(e.filled);
            }
            o.key("colour").colour(e.colour);
        },
        d);
    o.end('}');
}

// Calls element() before each item, so put writes just the item itself. An empty vector never
// reaches element(), and end() then closes the array as empty.
template <typename T, typename Put>
void put_list(JsonOut& o, const std::vector<T>& items, Put put) {
    o.begin('[');
    for (const T& item : items) put(o.element(), item);
    o.end(']');
}

// Each begin() needs its end(): the look closes inside put_look, the lists inside put_list, and
// the last two calls close the layout and then the root.
std::string look_json(const ModuleInfo& info, const FaceplateLayout& f) {
    JsonOut o;
    o.begin('{');
    o.key("type").text(info.type_id);
    o.key("look");
    put_look(o, f.look);
    o.key("layout").begin('{');
    o.key("finish").text(f.finish);
    o.key("controls");
    put_list(o, f.controls, put_control);
    o.key("leds");
    put_list(o, f.leds, put_led);
    o.key("decor");
    put_list(o, f.decor, put_decor);
    // An absent optional is written as null rather than left out, so title, image and accent_line
    // are keys in every result.
    if (f.title) o.key("title").text(*f.title);
    else o.key("title").null();
    o.key("title_y").number(f.title_y);
    o.key("title_size").number(f.title_size);
    if (f.image) o.key("image").text(*f.image);
    else o.key("image").null();
    o.key("image_alpha").number(f.image_alpha);
    o.key("logo").flag(f.logo);
    if (f.accent_line) o.key("accent_line").number(*f.accent_line);
    else o.key("accent_line").null();
    o.key("width").number(f.width);
    // Selects the std::uint64_t overload; the braces turn a narrowing conversion into a compile
    // error, should hp become signed or floating point.
    o.key("hp").number(std::uint64_t{f.hp});
    o.key("screws").flag(f.screws);
    o.end('}');
    o.end('}');
    return o.take();
}

// A command's type (its first argument, looked up after the --with files are
// registered) and its other arguments.
struct TypeArgs {
    // Not owned. Set in every TypeArgs that type_args returns as a success, so the commands
    // dereference it without a check.
    const ModuleInfo* info = nullptr;
    std::vector<std::string_view> args;  // the type first
};

// The arguments of a command that takes `count` of them; else the exit code.
std::expected<TypeArgs, int> type_args(std::string_view command, std::span<const std::string_view> args,
                                       std::size_t count, std::string_view needs) {
    const auto parts = split_with_files(args);
    if (!parts) return std::unexpected(bad_arguments(command, "--with needs a file"));
    // Runs before the count check, so a stray option is named in the message. It takes two dashes
    // to match, so a negative value such as -5 passes as an ordinary argument.
    for (const std::string_view a : parts->rest)
        if (a.starts_with("--")) return std::unexpected(bad_arguments(command, "unexpected argument " + std::string(a)));
    // The commands index args without a check and rely on this exact count: for value-text, 3
    // makes args[1] and args[2] valid.
    if (parts->rest.size() != count) return std::unexpected(bad_arguments(command, needs));
    // Has to come before find_info, or a type defined only in a --with file would be unknown.
    if (!register_definitions(parts->files)) return std::unexpected(1);
    const ModuleInfo* info = modules::find_info(parts->rest[0]);
    if (!info) {
        print_message("vantorium-tool " + std::string(command) + ": unknown module type: " + std::string(parts->rest[0]));
        return std::unexpected(1);
    }
    return TypeArgs{info, parts->rest};
}

int cmd_look(std::span<const std::string_view> args) {
    const auto a = type_args("look", args, 1, "give one module type");
    if (!a) return a.error();
    LayoutCache cache;
    const std::string out = look_json(*a->info, *layout_for(cache, *a->info)) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int cmd_value_text(std::span<const std::string_view> args) {
    const auto a = type_args("value-text", args, 3, "give a module type, a parameter id and a value");
    if (!a) return a.error();
    const ModuleInfo& info = *a->info;
    const auto index = info.param_index(a->args[1]);
    if (!index) {
        print_message("vantorium-tool value-text: unknown parameter: " + std::string(a->args[1]));
        return 1;
    }
    // Parsed after the parameter lookup, so when both are wrong the unknown parameter is the one
    // reported.
    const auto value = number<float>(a->args[2]);
    if (!value) return bad_arguments("value-text", "not a number: " + std::string(a->args[2]));
    std::cout << param_value_text(info.type_id, info.params[*index], *value) << "\n";
    return 0;
}

const ToolCommand COMMANDS[] = {
    {"look",
     "look TYPE [--with FILE]...\n"
     "                 print the type's look and faceplate layout as JSON; the --with\n"
     "                 definitions are registered first",
     cmd_look},
    {"value-text",
     "value-text TYPE PARAM VALUE [--with FILE]...\n"
     "                 print how parameter PARAM of TYPE shows VALUE",
     cmd_value_text},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const ToolCommand> look_commands() { return COMMANDS; }

}  // namespace vantorium::tool
