// The synthesis computes its sin, e^x, 2^x and tanh with float_math: no object
// of the synth or float_math libraries may call the C library's versions,
// whose results differ between libraries and processors. Reads the libraries'
// symbol tables with nm.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Undefined symbols of every object in the archive, as "object: symbol".
std::set<std::string> undefined_symbols(std::string& objects_seen) {
    const std::string command = std::string("\"") + NM_PROGRAM + "\" -u \"" + SYNTH_LIBRARY + "\" \"" + FLOAT_MATH_LIBRARY + "\"";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::set<std::string> symbols;
    std::string object;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (s.empty()) continue;
        if (s.back() == ':') {  // "file.o:" starts an object's list
            object = s.substr(0, s.size() - 1);
            objects_seen += object + " ";
            continue;
        }
        std::istringstream fields(s);
        std::string type, name;
        fields >> type >> name;
        if (type == "U" || type == "w") symbols.insert(name + " in " + object);
    }
    pclose(pipe);
    return symbols;
}

TEST(SynthSymbols, NoObjectCallsTheCLibrarysTranscendentalFunctions) {
    std::string objects;
    const std::set<std::string> symbols = undefined_symbols(objects);
    // The table was read: the voices call our sin.
    ASSERT_NE(objects.find("group_steps.cpp.o"), std::string::npos) << "nm listed: " << objects;
    bool calls_ours = false;
    for (const std::string& s : symbols) calls_ours |= s.rfind("_Z9float_sinf in ", 0) == 0;
    EXPECT_TRUE(calls_ours) << "no object calls float_sin: the symbol table was not read";

    // fmodf is exact by definition and may stay.
    const char* forbidden[] = {"sinf", "cosf", "expf", "exp2f", "powf", "tanhf", "sin", "cos", "exp", "exp2", "pow",
                               "tanh", "sincosf", "__sinf_finite", "__expf_finite", "__exp2f_finite",
                               "__powf_finite", "__tanhf_finite"};
    for (const std::string& s : symbols) {
        const std::string name = s.substr(0, s.find(' '));
        for (const char* f : forbidden) EXPECT_NE(name, f) << s;
    }
}

}  // namespace
