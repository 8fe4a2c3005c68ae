"""Reads VTK files back with VTK's own legacy reader and checks their contents.

usage: /usr/bin/python3 check_vtk.py surface FILE.vtk BLOCKS
       /usr/bin/python3 check_vtk.py points FILE.vtk VISIBLE HIDDEN
surface: a body surface of BLOCKS blocks, each a grid of 65 x 129 points and 64 x 128 quads,
with cell data block, point data Cp, visible and normal, field data free_stream.
points: a cloud of VISIBLE + HIDDEN vertices, visible ones first, with point data Cp, visible
and force_wind. Exits 1 with one line on standard error when a check fails.
"""
import sys

import numpy as np
import vtk
from vtk.util.numpy_support import vtk_to_numpy


def fail(msg):
    sys.stderr.write("check_vtk: %s: %s\n" % (sys.argv[2], msg))
    sys.exit(1)


def array(data, name, comps):
    a = data.GetArray(name)
    if a is None:
        fail("no array %s" % name)
    if a.GetNumberOfComponents() != comps:
        fail("%s has %d components, expected %d" % (name, a.GetNumberOfComponents(), comps))
    return vtk_to_numpy(a)


def read(path):
    r = vtk.vtkPolyDataReader()
    r.SetFileName(path)
    r.Update()
    if r.GetErrorCode() != 0:
        fail("the reader reports error %d" % r.GetErrorCode())
    d = r.GetOutput()
    if d is None or d.GetNumberOfPoints() == 0:
        fail("no points read")
    return d


def check_cp_visible(pd, n):
    cp = array(pd, "Cp", 1)
    vis = array(pd, "visible", 1)
    if len(cp) != n or len(vis) != n:
        fail("point data of %d and %d values for %d points" % (len(cp), len(vis), n))
    if not set(np.unique(vis)) <= {0, 1}:
        fail("visible holds values other than 0 and 1")
    if cp.min() < 0 or cp.max() > 2 + 1e-6:
        fail("Cp outside [0, 2]: %g to %g" % (cp.min(), cp.max()))
    if np.any(cp[vis == 0] != 0):
        fail("Cp is not 0 at a hidden point")
    if cp.max() < 1:
        fail("largest Cp %g: nothing faces the flow" % cp.max())
    return cp, vis


def surface(path, blocks):
    d = read(path)
    n, cells = d.GetNumberOfPoints(), d.GetNumberOfCells()
    if n != blocks * 65 * 129 or cells != blocks * 64 * 128:
        fail("%d points and %d cells, expected %d and %d" % (n, cells, blocks * 65 * 129, blocks * 64 * 128))
    if d.GetPolys().GetNumberOfCells() != cells or d.GetPolys().GetMaxCellSize() != 4:
        fail("the cells are not all quadrilaterals")
    cp, vis = check_cp_visible(d.GetPointData(), n)
    if vis.sum() in (0, n):
        fail("every point visible, or none")
    nor = array(d.GetPointData(), "normal", 3)
    if np.abs(np.linalg.norm(nor, axis=1) - 1).max() > 1e-6:
        fail("a normal is not of unit length")
    blk = array(d.GetCellData(), "block", 1)
    if blk.min() != 1 or blk.max() != blocks or len(np.unique(blk)) != blocks:
        fail("block numbers %d to %d, expected 1 to %d" % (blk.min(), blk.max(), blocks))
    fs = array(d.GetFieldData(), "free_stream", 3).reshape(-1)
    if len(fs) != 3 or abs(np.linalg.norm(fs) - 1) > 1e-12:
        fail("free_stream is not a unit vector")
    # Visible exactly where the normal points against the free stream.
    rx = nor @ fs
    clear = np.abs(rx) > 1e-5
    if np.any((rx[clear] < 0) != (vis[clear] == 1)):
        fail("visible does not match the normal and the free stream")
    x = vtk_to_numpy(d.GetPoints().GetData())[:, 0]
    if x.min() < -1e-6:
        fail("a point lies ahead of the nose: x = %g" % x.min())
    print("%s: %d points, %d quads, %d blocks, Cp 0 to %.4f, %d visible" % (path, n, cells, blocks, cp.max(), vis.sum()))


def points(path, nvis, nhid):
    d = read(path)
    n = d.GetNumberOfPoints()
    if n != nvis + nhid or d.GetNumberOfCells() != n or d.GetVerts().GetNumberOfCells() != n:
        fail("%d points and %d cells, expected %d vertices" % (n, d.GetNumberOfCells(), nvis + nhid))
    cp, vis = check_cp_visible(d.GetPointData(), n)
    if vis[:nvis].min() != 1 or (nhid > 0 and vis[nvis:].max() != 0):
        fail("visible does not mark the %d visible samples first" % nvis)
    fw = array(d.GetPointData(), "force_wind", 3)
    if np.any(fw[nvis:] != 0) or fw[:nvis, 0].min() <= 0:
        fail("force_wind: not 0 at every hidden sample, or a visible sample without drag")
    if d.GetPointData().GetArray("normal") is not None:
        fail("a normal array where the point files hold none")
    print("%s: %d vertices, Cp 0 to %.4f, %d visible" % (path, n, cp.max(), vis.sum()))


if sys.argv[1] == "surface":
    surface(sys.argv[2], int(sys.argv[3]))
elif sys.argv[1] == "points":
    points(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
else:
    fail("unknown kind %s" % sys.argv[1])
