// The diagnostics object's interface, as the library exports it.
#ifndef DOVRA_SESSION_API_DOVRA_UTILITY_H_
#define DOVRA_SESSION_API_DOVRA_UTILITY_H_

enum NetSpeedTestTarget : int {
  Test_None = 0,
  Test_TW = 1,
  Test_JP = 2,
  Test_USW = 3,
  Test_EU = 4,
};

enum UtilityMessageType : int {
  BaseMsg = 0,
  UploadTestProgress = 1,
  UploadTestResult = 2,
  DownloadTestProgress = 3,
  DownloadTestResult = 4,
  DebugFileUploadResult = 5,
  SpeedTestInterrupted = 6,
  ServerNetTestReqFinished = 7,
  NetWorkQualityReport = 8,
  NetWorkQualityReport3 = 9,
};

// Called on the diagnostics object's test threads; the values behind the
// pointers live only during the call.
typedef void (*DovraUtilityCallback)(void* context, UtilityMessageType type, void* a, void* b, void* c, void* d);

class IDovraUtility {
 public:
  virtual ~IDovraUtility() {}
  virtual void SetDovraUtilityCallback(DovraUtilityCallback callback, void* context) = 0;
  virtual void SetDovraLogger(void* sink) = 0;
  virtual void NetSpeedTestCommandFromServer(const char* command) = 0;
  virtual bool StartUploadNetSpeedTest(NetSpeedTestTarget target) = 0;
  virtual bool StartDownloadNetSpeedTest(NetSpeedTestTarget target) = 0;
};

#endif  // DOVRA_SESSION_API_DOVRA_UTILITY_H_
