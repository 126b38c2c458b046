// Streams one second through librecmux_mc and returns from main with the
// kernel binding still loaded, so the exit handlers run as in the shell.
// Argument: a folder for the source, the MP4 file and the kernel log.
#include <cstdio>
#include <string>

#include "recmux/tests/recmux_libraries.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  recmux_test::WriterLibrary& library = recmux_test::BuildWriterLibrary();
  if (!library.loaded()) {
    std::fprintf(stderr, "%s\n", library.error.c_str());
    return 1;
  }
  zorvik::testing::Source source;
  zorvik::testing::ScratchDir dir;
  if (!zorvik::testing::MakeSource(dir, "src", 1280, 720, 1.0, &source)) return 1;
  vxrtc::MediaComponentFactory* factory = library.CreateFactory();
  vxrtc::Mp4SinkWriter* writer = nullptr;
  if (factory == nullptr || !factory->CreateMp4SinkWriter(&writer)) return 1;
  if (!writer->SetZorviklogPath((folder + "/kernel.log").c_str())) return 1;
  recmux_test::WriterStates states;
  const vxrtc::VideoAttributes video = {4, 640, 360, 24, 400, 0};
  const vxrtc::AudioAttributes audio = {2, 32, 2};
  if (!writer->StartStreaming((folder + "/out.mp4").c_str(), &video, &audio, &states)) return 1;
  const int refused = recmux_test::PushSource(writer, source);
  const bool ended = writer->EndStreaming();
  factory->ReleaseMp4SinkWriter(writer);
  library.release_factory(factory);
  std::printf("refused=%d ended=%d\n", refused, ended);
  return refused == 0 && ended ? 0 : 1;
}
