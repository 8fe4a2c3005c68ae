// The result tables "NEW_aero_coefs.dat" (Newtonian) and "MN_aero_coefs.dat" (modified
// Newtonian): four header lines written before the computation, one row after it.
#include <string>
#include <string_view>

#include "aero/reduce.h"
#include "driver/driver.h"

namespace driver {

namespace {

constexpr std::string_view vname[17] = {"Mach   ", "Gamma  ", "Alpha  ", "Beta   ", "CD     ",
                                        "CL,y   ", "CL,z   ", "L/D    ", "CA     ", "CN,y   ",
                                        "CN,z   ", "Cm,x cg", "Cm,y cg", "Cm,z cg", "Cm,x O ",
                                        "Cm,y O ", "Cm,z O "};

void write_header(report::Output& out, std::string_view title) {
  const std::string rule = "#" + std::string(75, '=');
  out.write(rule);
  out.write("\n#");
  // The title is left-justified in its 50 columns, trailing blanks included.
  out.write(title);
  out.write(std::string(50 - title.size(), ' '));
  out.write("\n");
  out.write(rule);
  out.write("\n");
  report::Line line(out);
  line.text("#");
  for (int k = 0; k < 17; ++k) {
    line.text(" ").text(vname[k]);
    if (k >= 4 && k <= 15) line.x(5);
  }
  line.end();
  out.flush();  // the headers stand on disk while the computation runs
}

void write_row(report::Output& out, const double (&vars)[17]) {
  report::Line line(out);
  line.x(1);
  for (int k = 0; k < 17; ++k) {
    if (k < 4)
      line.x(1).f(vars[k], 8, 2);
    else
      line.x(1).f(vars[k], 12, 8);
  }
  line.end();
}

}  // namespace

void ResultFiles::open_with_headers(const std::string& dir) {
  new_.create(dir + "/NEW_aero_coefs.dat", "NEW_aero_coefs.dat");
  mn_.create(dir + "/MN_aero_coefs.dat", "MN_aero_coefs.dat");
  write_header(new_, "  Aerodynamic coefs by Newtoninan theory");
  write_header(mn_, "  Aerodynamic coefs by Modified Newtoninan theory ");
}

void ResultFiles::write_rows_and_close(double mach, double gamma, double pitch_deg, double yaw_deg,
                                       double cp0_half, const std::array<double, 13>& aeroc) {
  double vars[17] = {mach, gamma, pitch_deg, yaw_deg};
  for (int k = 0; k < 13; ++k) vars[4 + k] = aeroc[k];
  write_row(new_, vars);
  // Modified Newtonian: every coefficient scaled by Cp0/2, the ratio L/D unchanged.
  const std::array<double, 13> mn = vorix::modified_newtonian(aeroc, cp0_half);
  for (int k = 0; k < 13; ++k) vars[4 + k] = mn[k];
  write_row(mn_, vars);
  new_.close();
  mn_.close();
}

}  // namespace driver
