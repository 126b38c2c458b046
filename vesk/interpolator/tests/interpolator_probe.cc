// Drives the quaternion interpolators for the scipy comparison. One command
// a line on standard input, one orientation (x y z w) a line per time:
//   target fx fy fz fw  tx ty tz tw  start_s duration_s  t1 t2 ...
//   velocity vx vy vz  t1 t2 ...
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vesk/interpolator/entry_points.h"
#include "vesk/interpolator/quaternion_interpolators.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::vector<double> a;
    double v;
    while (in >> v) a.push_back(v);
    float q[4];
    if (cmd == "target" && a.size() >= 10) {
      const float from[4] = {float(a[0]), float(a[1]), float(a[2]), float(a[3])};
      QuaternionTargetInterpolator* t = CreateQuaternionTargetInterpolator(from, from, 0);
      t->AssignTarget(float(a[8]), float(a[9]), float(a[4]), float(a[5]), float(a[6]), float(a[7]));
      for (size_t i = 10; i < a.size(); ++i) {
        t->CalValue(static_cast<unsigned long>(a[i]), true);
        t->GetValue(q);
        std::printf("%.9g %.9g %.9g %.9g\n", q[0], q[1], q[2], q[3]);
      }
      t->Release();
    } else if (cmd == "velocity" && a.size() >= 3) {
      QuaternionVelocityInterpolator* t = CreateQuaternionVelocityInterpolator(float(a[0]), float(a[1]), float(a[2]));
      for (size_t i = 3; i < a.size(); ++i) {
        t->CalValue(static_cast<unsigned long>(a[i]), true);
        t->GetValue(q);
        std::printf("%.9g %.9g %.9g %.9g\n", q[0], q[1], q[2], q[3]);
      }
      t->Release();
    }
    std::printf("end\n");
    std::fflush(stdout);
  }
  return 0;
}
