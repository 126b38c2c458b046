#ifndef AURIVOX_API_IECHOLISTENER_H_
#define AURIVOX_API_IECHOLISTENER_H_

// Implemented by the owner of a processing instance and handed in with
// set_echo_listener (not owned). Called by slot across the library boundary:
// the order below is the contract.
class IEchoListener {
 public:
  // Never called by the instance.
  virtual void EchoDetected() = 0;
  // The echo-cancellation switch changed.
  virtual void AecEnabled(bool on) = 0;
  // -32768 when the new-comer chime was found.
  virtual void DelayChanged(int delay) = 0;
  virtual ~IEchoListener() = default;
};

#endif  // AURIVOX_API_IECHOLISTENER_H_
