// The star's shaders: every shader the star and the disk name is listed,
// its stages compile as OpenGL 3.3 core GLSL, and it declares as uniforms
// the material properties the components write.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "support/source_dir.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

// Checks the shader sources on disk against a table of material properties, without a GL context.
// The test walks kProperties, finds each shader's vertex and fragment file through shaders.json,
// runs glslangValidator on both, and searches their joined text for the uniforms. The validator
// must be on the PATH, since its exit status decides the compile check.
fs::path ShaderDir() { return ::bookar::testing::SourceDir() / "src/effects/shaders"; }

// A file that cannot be opened gives an empty string, not an error; for the index, the JSON parser
// then throws.
std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::map<std::string, std::vector<std::string>> kProperties = {
    {"Star/Surface", {"_Color", "_Color2", "_Size", "_SingleColor", "_Rim", "_FlowSpeed", "_Spots"}},
    {"Star/Corona", {"_Color", "_Speed", "_Waves", "_Ripple", "_ParentRotation"}},
    {"Star/Corona Simple", {"_Color", "_Speed", "_Waves", "_Ripple", "_ParentRotation"}},
    {"Star/Jet", {"_Color", "_Speed", "_ParentRotation", "_Main", "_Main_ST"}},
    {"Star/Flare", {"_Color", "_Contrast"}},
    {"Star/Prominence", {"_Color", "_Speed", "_Width", "_Density", "_T"}},
    {"Star/Accresion Disk", {"_Color", "_Color2", "_InnerRadius", "_Border", "_Twist", "_Speed", "_ParentRotation"}},
};

TEST(StarShaders, EveryShaderCompilesAndDeclaresItsProperties) {
  nlohmann::json index = nlohmann::json::parse(Read(ShaderDir() / "shaders.json"));
  for (auto& [name, properties] : kProperties) {
    ASSERT_TRUE(index.contains(name)) << name;
    std::string sources;
    for (const char* stage : {"vertex", "fragment"}) {
      fs::path file = ShaderDir() / index[name][stage].get<std::string>();
      ASSERT_TRUE(fs::exists(file)) << file;
      // Both stages are joined because a property may be declared in either one.
      sources += Read(file);
      // glslangValidator knows the stage by the file's extension.
      std::string command = "glslangValidator '" + file.string() + "' > /dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << "does not compile: " << file << " (run: glslangValidator " << file << ")";
    }
    EXPECT_NE(sources.find("#version 330 core"), std::string::npos) << name;
    for (auto& p : properties) {
      // Only a line that starts with "uniform " counts, and the name must end in ";" or " =", so a
      // declaration of _Color2 does not pass for _Color. Indented declarations are not found.
      bool declared = false;
      std::istringstream lines(sources);
      for (std::string line; std::getline(lines, line);)
        declared |= line.rfind("uniform ", 0) == 0 &&
                    (line.find(" " + p + ";") != std::string::npos || line.find(" " + p + " =") != std::string::npos);
      EXPECT_TRUE(declared) << name << " has no uniform " << p;
    }
  }
}

}  // namespace
}  // namespace bookar
