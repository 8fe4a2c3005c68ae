// vorix_surface_vtk OUT.vtk < DECK: the body surface of a deck at its attitude as a VTK file, for
// the checks of plot/check and for looking at a geometry in ParaView. Reads the deck silently.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "aero/conditions.h"
#include "geometry/geoms.h"
#include "io/io.h"
#include "vtk/vtkout.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorix_surface_vtk OUT.vtk < DECK\n");
    return io::status_deck;
  }
  try {
    std::string discarded;
    report::Output out;
    out.capture(&discarded, "console");
    io::Console con(out);
    io::Deck deck(std::cin);
    geoms::Table t;
    geoms::set_geom_params(deck, con, t);
    const vorix::Conditions c = vorix::read_conditions(deck, t.nblk);
    vtkout::write_surface(t, c.pitch, c.yaw, argv[1]);
  } catch (const geoms::Rejected& e) {
    std::fprintf(stderr, "vorix_surface_vtk: %s\n", e.what());
    return io::status_rejected;
  } catch (const report::OutputError& e) {
    std::fprintf(stderr, "vorix_surface_vtk: %s\n", e.what());
    return io::status_output;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorix_surface_vtk: %s\n", e.what());
    return io::status_deck;
  }
  return io::status_ok;
}
