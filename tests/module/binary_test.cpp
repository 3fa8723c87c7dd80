// The built files as binutils see them on Linux: the module's dynamic symbol
// table offers the descriptor and nothing else of the module's own, and none of
// our object files asks the loader to run code (no static constructor), so
// loading the module runs nothing of ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Output {
    int status = -1;
    std::string text;
};

std::string quoted(const std::string& path) { return "'" + path + "'"; }

Output run(const std::string& command)
{
    Output out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.text.append(buffer, n);
    out.status = pclose(pipe);
    return out;
}

std::vector<std::string> split(const std::string& list, char separator)
{
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty())
            items.push_back(item);
    return items;
}

// Symbols that the linker itself defines in a shared object on some toolchains.
const std::set<std::string> linker_symbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};

TEST(ModuleBinary, DynamicSymbolTableExportsOnlyTheDescriptor)
{
    const Output nm = run(quoted(FERROW_NM) + " -D --defined-only " + quoted(FERROW_MODULE_FILE));
    ASSERT_EQ(nm.status, 0) << nm.text;

    // Lines read "<address> <type> <name>".
    std::map<std::string, char> defined;
    const std::regex line(R"(^[0-9a-fA-F]+ ([A-Za-z]) (\S+)$)");
    for (const std::string& text : split(nm.text, '\n')) {
        std::smatch m;
        if (std::regex_match(text, m, line) && !linker_symbols.count(m[2]))
            defined[m[2]] = m[1].str()[0];
    }
    ASSERT_EQ(defined.size(), 1u) << nm.text;
    ASSERT_EQ(defined.count("_mod_descrip"), 1u) << nm.text;
    // A data object, not code: initialised data, read-only or not.
    EXPECT_NE(std::string("DdRrGgVv").find(defined["_mod_descrip"]), std::string::npos)
        << "type " << defined["_mod_descrip"];
}

TEST(ModuleBinary, ObjectFilesHaveNoStaticConstructors)
{
    std::vector<std::string> objects = split(FERROW_MODULE_OBJECTS, '|');
    const std::vector<std::string> library = split(FERROW_LIBRARY_OBJECTS, '|');
    ASSERT_FALSE(objects.empty()) << "no object files of the module";
    ASSERT_FALSE(library.empty()) << "no object files of the library";
    objects.insert(objects.end(), library.begin(), library.end());

    // Section header lines read "[ N] <name> <type> ...".
    const std::regex section(R"(\[\s*\d+\]\s+(\S+))");
    const std::regex runs_at_load(R"(^\.(init_array|ctors|preinit_array|init)(\..*)?$)");
    for (const std::string& object : objects) {
        const Output readelf = run(quoted(FERROW_READELF) + " -S -W " + quoted(object));
        ASSERT_EQ(readelf.status, 0) << readelf.text;

        std::vector<std::string> names;
        for (std::sregex_iterator it(readelf.text.begin(), readelf.text.end(), section), end;
             it != end; ++it)
            names.push_back((*it)[1]);
        // The listing was read: every object has a text section.
        EXPECT_NE(std::find(names.begin(), names.end(), ".text"), names.end()) << object << "\n"
                                                                               << readelf.text;
        for (const std::string& name : names)
            EXPECT_FALSE(std::regex_match(name, runs_at_load)) << object << " has " << name;
    }
}

} // namespace
