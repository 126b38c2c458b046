// Shared pieces of the OpenGL backend's tests: a backend created on a test
// window, render targets wrapping a native texture, pixel reads.
#ifndef MODULES_SCENEGL_TESTS_GLX_TEST_SUPPORT_H_
#define MODULES_SCENEGL_TESTS_GLX_TEST_SUPPORT_H_

#include <GL/gl.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/glx_texture.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/testing/test_window.h"

namespace scenegl_testing {

inline bool CreateOn(CGlxRender& render, void* window, bool zBuffer = false) {
  return render.Create(window, false, zBuffer, true, false, false, 0, 0, 0, 0, 0, 0, false, false, false, false, false,
                       false, false);
}

// A render texture as the resource layer holds one: it keeps one reference
// on its native texture.
class WrappedTarget : public CRenderTexture {
 public:
  WrappedTarget(void** native, unsigned int width, unsigned int height) : CRenderTexture(nullptr, 0) {
    m_pTexture = native;
    m_nWidth = width;
    m_nHeight = height;
  }
  ~WrappedTarget() override {
    if (m_pTexture) CGlxTexture::From(m_pTexture)->Release();
    m_pTexture = nullptr;
  }
};

using Rgba = std::array<unsigned char, 4>;

// Pixels of the current read buffer, bottom row first.
inline std::vector<Rgba> ReadPixels(int x, int y, int width, int height) {
  std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Runs a shell command; its standard output, and its wait status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

// An apitrace dump's lines between one debug marker and the next, by marker
// name (markers are lower-case words joined by '-').
inline std::map<std::string, std::string> TraceSteps(const std::string& dump) {
  std::map<std::string, std::string> steps;
  const std::regex marker(R"re(glDebugMessageInsert\(.*buf = "([a-z0-9-]+)"\))re");
  std::istringstream lines(dump);
  std::string line, current;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, marker)) {
      current = match[1];
      continue;
    }
    if (!current.empty()) steps[current] += line + "\n";
  }
  return steps;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline std::string Show(const Rgba& p) {
  return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
         std::to_string(p[3]) + ")";
}

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTS_GLX_TEST_SUPPORT_H_
