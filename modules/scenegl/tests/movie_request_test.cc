// A movie texture's Python read-back on a running render thread: the copy
// runs there (request 33) and follows the picture's size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/tests/fake_window.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/tests/sink_double.h"
#include "modules/scenegl/tests/test_backend.h"
#include "modules/scenegl/texture_movie.h"

namespace {

const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

IRender* Backend() { return new TestBackend; }

TEST(MovieRequestTest, ReadBackRunsOnTheRenderThreadAtTheTexturesSize) {
  CRender::SetBackendFactory(&Backend);
  scenegl_testing::FakeWindow window;
  scenegl_testing::RecordingSink sink;
  sink.width = 8;
  sink.height = 4;
  auto* render = new CRender;
  ASSERT_TRUE(render->Create(window.Handle(), nullptr, GLX_RENDER, nullptr));
  auto* movie = new CMovieTexture(render, &sink, false);
  movie->UpdateVideoSize();

  PyObject* data = movie->GetData();
  ASSERT_TRUE(data && PyTuple_Check(data));
  PyObject* bytes = PyTuple_GetItem(data, 0);
  ASSERT_TRUE(PyBytes_Check(bytes));
  EXPECT_EQ(PyBytes_Size(bytes), 8 * 4 * 4);
  EXPECT_EQ(static_cast<unsigned char>(PyBytes_AsString(bytes)[0]), 0x5A);
  EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(data, 1)), 8);
  EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(data, 3)), 32);
  Py_DECREF(data);

  // The picture grew and no drawing has taken the new size yet: the copy
  // would not fit the record.
  sink.width = 16;
  sink.height = 8;
  const int images = sink.images;
  PyObject* none = movie->GetData();
  EXPECT_EQ(none, Py_None);
  Py_XDECREF(none);
  EXPECT_EQ(sink.images, images);

  movie->UpdateVideoSize();
  data = movie->GetData();
  ASSERT_TRUE(data && PyTuple_Check(data));
  EXPECT_EQ(PyBytes_Size(PyTuple_GetItem(data, 0)), 16 * 8 * 4);
  EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(data, 2)), 8);
  Py_DECREF(data);

  movie->Release();
  delete render;
  EXPECT_EQ(sink.refs, 0);
}

// A frame that draws a playing movie is in video mode: the loop forwards
// display refreshes to the movie, composes when the movie has a new
// picture, and takes its pacing from the movie's frame rate.
TEST(MovieRequestTest, PlayingMovieDrivesTheRenderLoop) {
  CRender::SetBackendFactory(&Backend);
  scenegl_testing::FakeWindow window;
  scenegl_testing::RecordingSink sink;
  sink.status = 2;
  sink.rateNum = 30;
  sink.rateDen = 1;
  auto* render = new CRender;
  ASSERT_TRUE(render->Create(window.Handle(), nullptr, GLX_RENDER, nullptr));
  TestBackend* backend = TestBackend::Last();
  ASSERT_TRUE(backend);
  auto* movie = new CMovieTexture(render, &sink, false);

  render->BeginRender();
  render->DrawVideo(movie, 0, 0, 64, 36);
  render->EndRender();
  render->FrameUpdate();
  auto waitFor = [](auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return sink.lastVsync.load() != 0; })) << "refreshes reach the movie";
  EXPECT_EQ(sink.lastVsync.load(), static_cast<long long>(10000000ul / render->GetRefreshRate()));
  ASSERT_TRUE(waitFor([&] { return render->GetComposeParameters().videoMode; }));
  const size_t presents = backend->Presents().size();
  // A new picture is composed.
  sink.frame = 1;
  ASSERT_TRUE(waitFor([&] { return backend->Presents().size() > presents; }));
  EXPECT_EQ(render->GetComposeParameters().movieRateNum, 30u);

  delete render;
  movie->Release();
}

}  // namespace
