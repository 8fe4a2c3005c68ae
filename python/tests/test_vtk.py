"""The VTK files read back with VTK's own legacy reader: the sample points that vorix-plot
writes, and the body surface that vorix-db --vtk writes."""

import os

import numpy as np
import vtk
from vtk.util.numpy_support import vtk_to_numpy

from conftest import plot, vorix_db


def read(path):
    r = vtk.vtkPolyDataReader()
    r.SetFileName(path)
    r.Update()
    assert r.GetErrorCode() == 0, path
    d = r.GetOutput()
    assert d is not None and d.GetNumberOfPoints() > 0, path
    return d


def array(data, name, comps):
    a = data.GetArray(name)
    assert a is not None, "no array %s" % name
    assert a.GetNumberOfComponents() == comps, name
    return vtk_to_numpy(a)


def cp_and_visible(pd, n):
    cp, vis = array(pd, "Cp", 1), array(pd, "visible", 1)
    assert len(cp) == n and len(vis) == n
    assert set(np.unique(vis)) <= {0, 1}
    assert cp.min() >= 0 and 0 < cp.max() <= 2 + 1e-6
    assert np.all(cp[vis == 0] == 0)
    return cp, vis


def test_points_of_every_example_run(runs):
    for name, folder in runs.items():
        r = plot("vtk", folder)
        assert r.returncode == 0 and r.stderr == b"", r.stderr
        nvis = sum(1 for _ in open(os.path.join(folder, "visible_points.dat")))
        nhid = sum(1 for _ in open(os.path.join(folder, "hidden_points.dat")))
        d = read(os.path.join(folder, "points.vtk"))
        n = d.GetNumberOfPoints()
        assert n == nvis + nhid and d.GetVerts().GetNumberOfCells() == n, name
        cp, vis = cp_and_visible(d.GetPointData(), n)
        assert vis[:nvis].min() == 1 and (nhid == 0 or vis[nvis:].max() == 0), name
        fw = array(d.GetPointData(), "force_wind", 3)
        assert np.all(fw[nvis:] == 0) and fw[:nvis, 0].min() > 0, name
        assert d.GetPointData().GetArray("normal") is None
        # The points and values as in the files, to the float precision of the file.
        first = np.array(open(os.path.join(folder, "visible_points.dat")).readline().split(),
                         dtype=float)
        xyz = vtk_to_numpy(d.GetPoints().GetData())
        np.testing.assert_allclose(xyz[0], first[:3], rtol=1e-6)
        np.testing.assert_allclose([cp[0], *fw[0]], first[3:], rtol=1e-6)


def test_surface_of_vorix_db(tmp_path):
    out = str(tmp_path / "capsule.vtk")
    vorix_db(str(tmp_path / "case.csv"), "--vtk", out)
    blocks = 4
    d = read(out)
    n, cells = d.GetNumberOfPoints(), d.GetNumberOfCells()
    assert (n, cells) == (blocks * 65 * 129, blocks * 64 * 128)
    assert d.GetPolys().GetNumberOfCells() == cells and d.GetPolys().GetMaxCellSize() == 4
    cp, vis = cp_and_visible(d.GetPointData(), n)
    assert 0 < vis.sum() < n
    nor = array(d.GetPointData(), "normal", 3)
    assert np.abs(np.linalg.norm(nor, axis=1) - 1).max() < 1e-6
    blk = array(d.GetCellData(), "block", 1)
    assert (blk.min(), blk.max(), len(np.unique(blk))) == (1, blocks, blocks)
    fs = array(d.GetFieldData(), "free_stream", 3).reshape(-1)
    assert abs(np.linalg.norm(fs) - 1) < 1e-12
    # The deck's attitude, pitch -20 and yaw 0, as vorix-plot's surface draws it.
    from vorix.plot._surface import free_stream
    np.testing.assert_allclose(fs, free_stream(-20.0, 0.0), atol=1e-15)
    rx = nor @ fs
    clear = np.abs(rx) > 1e-5
    assert np.all((rx[clear] < 0) == (vis[clear] == 1))
    assert vtk_to_numpy(d.GetPoints().GetData())[:, 0].min() > -1e-6
