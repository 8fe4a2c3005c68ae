"""vorix.Body and vorix.Deck: a deck read as the programs read it, its warnings and failures; deck
text built from blocks, which reads back as the deck it describes."""

import os
import pathlib
import warnings

import numpy as np
import pandas as pd
import pytest

import vorix
from conftest import CAPSULE, EXAMPLES

#: The example decks as Decks: the same blocks, dimensions and run conditions as the files.
EXAMPLE_DECKS = {
    "capsule": vorix.Deck([
        vorix.Sphere("nose", radius=2.0, samples=50000),
        vorix.Shoulder("sph-cone", radius=0.1, radius1=1.0),
        vorix.Cone("rear", base_radius=1.0, half_angle=33.0, samples=50000),
        vorix.Circle("bottom", radius=0.35, samples=10000),
    ], cg=(0.4, 0, -0.03), pitch=-20, mach=25, gamma=1.2),
    "cylinder": vorix.Deck([
        vorix.Circle("top", radius=0.5),
        vorix.Cylinder("horizon", radius=0.5, height=2.0, samples=50000),
        vorix.Circle("bottom", radius=0.5),
    ], cg=(1.0, 0, 0), pitch=10, mach=10),
    "hemisphere": vorix.Deck([vorix.Sphere("nose", radius=1.0, samples=100000)],
                             cg=(0.5, 0, 0), mach=10),
    "sharp_cone": vorix.Deck([
        vorix.Cone("fore", base_radius=0.5, half_angle=15.0, samples=100000)],
        cg=(1.2, 0, 0), pitch=5, mach=8),
    "sphere_cone": vorix.Deck([
        vorix.Sphere("nose", radius=0.25),
        vorix.Cone("fore", base_radius=1.0, half_angle=20.0, samples=100000),
    ], cg=(1.5, 0, 0), pitch=10, mach=15),
}


@pytest.mark.filterwarnings("ignore::vorix.DeckWarning")
@pytest.mark.parametrize("name", sorted(EXAMPLE_DECKS))
def test_a_deck_built_from_blocks_is_the_example_deck(name):
    path = os.path.join(EXAMPLES, name + ".deck")
    deck = EXAMPLE_DECKS[name]
    ours, theirs = vorix.Body(deck), vorix.Body(path)
    assert ours.text == deck.text() == str(deck)
    pd.testing.assert_frame_equal(ours.blocks, theirs.blocks, check_exact=True)
    assert ours.conditions == theirs.conditions
    assert ours.reference == theirs.reference
    assert ours.warnings == theirs.warnings
    a = vorix.database(ours, pitch="0:30:10", yaw=[0, 4], allow_warnings=True)
    b = vorix.database(theirs, pitch="0:30:10", yaw=[0, 4], allow_warnings=True)
    assert a.to_csv() == b.to_csv()


def test_numbers_read_back_to_the_same_double():
    values = [0.1 + 0.2, 1e-5, 12.125, 2.0 ** -30, 7]
    deck = vorix.Deck([vorix.Cylinder("horizon", radius=r, height=1.0) for r in values],
                      reference_length=1.0, reference_area=np.float64(0.1) * 3, cg=(0.1, 0, 0))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vorix.DeckWarning)  # the cylinders overlap
        body = vorix.Body(deck)
    assert body.blocks["radius"].tolist() == values
    assert body.reference == {"length": 1.0, "area": 0.1 * 3}
    assert body.conditions["cg"] == (0.1, 0.0, 0.0)


def test_a_design_loop_varies_a_radius_without_text():
    # The blunter the nose of a sphere-cone, the more drag at zero incidence.
    deck = vorix.Deck([vorix.Sphere("nose", radius=0.1),
                       vorix.Cone("fore", base_radius=1.0, half_angle=20)])
    drag = []
    for r in (0.1, 0.3, 0.6, 0.9):
        deck.blocks[0].radius = r
        drag.append(float(vorix.database(vorix.Body(deck), pitch=0)["CD"][0]))
    assert drag == sorted(drag) and drag[0] < drag[-1]


SHOULDERS = [  # position, radii given, deck lines of the dimensions or the fault
    ("cone-cone", {}, ["0.2"]),
    ("sph-cone", {"radius1": 0.9}, ["0.2", "0.9"]),
    ("cone-sph", {"radius1": 0.9}, ["0.2", "0.9"]),
    ("sph-sph", {"radius1": 0.9, "radius2": 0.5}, ["0.2", "0.9", "0.5"]),
    ("sph-cone", {}, "Shoulder 'sph-cone': radius1 is needed"),
    ("sph-sph", {"radius1": 0.9}, "Shoulder 'sph-sph': radius2 is needed"),
    ("cone-cone", {"radius1": 0.9}, "Shoulder 'cone-cone': a cone-cone shoulder reads no "
     "radius1"),
    ("sph-cone", {"radius1": 0.9, "radius2": 1.0}, "Shoulder 'sph-cone': a sph-cone shoulder "
     "reads no radius2"),
]


@pytest.mark.parametrize("position, radii, want", SHOULDERS)
def test_a_shoulder_gives_the_radii_its_word_reads(position, radii, want):
    s = vorix.Shoulder(position, radius=0.2, **radii)
    if isinstance(want, str):
        with pytest.raises(ValueError, match="^" + want + "$"):
            s.dimensions()
    else:
        assert [v for v, _ in s.dimensions()] == want


BAD_DECKS = [  # deck, exception, message
    (vorix.Deck([vorix.Sphere("nose cap", radius=1)]), ValueError,
     "Sphere: the position word 'nose cap' is not one word of 1 to 10 characters"),
    (vorix.Deck([vorix.Sphere("", radius=1)]), ValueError, "Sphere: the position word ''"),
    (vorix.Deck([vorix.Cone("verylongword", base_radius=1, half_angle=5)]), ValueError,
     "Cone: the position word 'verylongword'"),
    (vorix.Deck([vorix.Sphere("nose", radius="1")]), TypeError,
     "Sphere.radius: expected a number, not str"),
    (vorix.Deck([vorix.Sphere("nose", radius=float("nan"))]), ValueError,
     "Sphere.radius: nan is not a finite number"),
    (vorix.Deck([vorix.Sphere("nose", radius=1, samples=1.5)]), TypeError,
     "Sphere.samples: expected a whole number, not float"),
    (vorix.Deck([vorix.Sphere("nose", radius=1, neighbours=(0, "2"))]), TypeError,
     "Sphere.neighbours: expected a whole number, not str"),
    (vorix.Deck(["sphere"]), TypeError, "Deck: a block is a Sphere, Cone, Shoulder, Cylinder or "
     "Circle, not str"),
    (vorix.Deck([vorix.Sphere("nose", radius=1)], cg=(0, 0)), ValueError,
     "Deck.cg: three coordinates, not 2"),
    (vorix.Deck([vorix.Sphere("nose", radius=1)], mach=True), TypeError,
     "Deck.mach: expected a number, not bool"),
    (vorix.Deck([vorix.Sphere("nose", radius=1)], title="two\nlines"), ValueError,
     "Deck: the title is one line of text"),
    # What the reader refuses, it refuses with the programs' message and the deck line.
    (vorix.Deck([vorix.Sphere("nose", radius=-1)]), vorix.DeckError,
     "deck line 7: the sphere radius of block 1 must be above 0, not -1"),
    (vorix.Deck([vorix.Sphere("nose", radius=1, samples=0)]), vorix.DeckError,
     "deck line 14: the number of sample points of block 1 must be at least 1, not 0"),
    (vorix.Deck([vorix.Sphere("nose", radius=1)], gamma=1), vorix.DeckError,
     "deck line 23: the specific heat ratio must be above 1, not 1"),
]


@pytest.mark.parametrize("deck, error, message", BAD_DECKS)
def test_bad_decks(deck, error, message):
    with pytest.raises(error) as e:
        vorix.Body(deck)
    assert str(e.value).startswith(message), str(e.value)


def test_a_body_from_a_file_a_text_or_a_path():
    text = open(CAPSULE).read()
    bodies = [vorix.Body(CAPSULE), vorix.Body(text), vorix.Body(pathlib.Path(CAPSULE)),
              vorix.Body(text, name="my capsule")]
    assert [b.source for b in bodies] == [CAPSULE, "deck text", CAPSULE, "my capsule"]
    assert len({b.digest for b in bodies}) == 1 and all(b.text == text for b in bodies)
    b = bodies[0]
    assert b.warnings == () and repr(b) == "<vorix.Body %s: 4 blocks>" % CAPSULE
    blocks = b.blocks
    assert blocks["shape"].tolist() == ["sphere", "shoulder", "cone", "circle"]
    assert blocks["position"].tolist() == ["nose", "sph-cone", "rear", "bottom"]
    assert blocks["samples"].tolist() == [50000, 20000, 50000, 10000]
    assert (blocks["minus"].tolist(), blocks["plus"].tolist()) == ([0, 1, 2, 3], [2, 3, 4, 0])
    # As fitted: the cone's base radius is the one that meets the shoulder's arc, and the body
    # runs from the nose at x = 0 to its base.
    assert blocks["radius"][2] != 1.0 and blocks["xmin"].min() == 0
    assert b.reference == {"length": blocks["xmax"].max(), "area": np.pi * 1.0 ** 2}
    c = b.conditions
    assert (c["cg"], c["trials"], c["interval"], c["pitch_deg"], c["yaw_deg"], c["mach"],
            c["gamma"]) == ((0.4, 0.0, -0.03), 20, 5, -20.0, 0.0, 25.0, 1.2)
    # The table is the body's to keep: a frame given out is a copy.
    blocks.loc[0, "radius"] = 99
    assert b.blocks["radius"][0] == 2.0


def test_deck_errors_and_warnings(tmp_path):
    text = open(CAPSULE).read()
    (tmp_path / "bytes.deck").write_bytes(text.replace("bottom   facing aft", "b\xf6ttom")
                                          .encode("latin-1"))
    cases = [  # deck, status, message
        (text[:len(text) // 2], 2, "end of file on deck text after line 15: expected block "
         "number"),
        (text.replace("0.35 ", "x.35 "), 2, "conversion error on deck text at line 27: expected "
         "a real number for circle radius of block 4, found \"x.35\""),
        (str(tmp_path / "none.deck"), 2, "cannot open the deck '%s': No such file"
         % (tmp_path / "none.deck")),
        (str(tmp_path), 2, "cannot read the deck '%s': Is a directory" % tmp_path),
        ("2\n# b\n1\nsphere\nnose\n0 2\n1.0\n# b\n2\ncircle\ntop\n1 0\n1.0\n", 3,
         "unsupported joint between block 1 (sphere nose) and block 2 (circle top)"),
    ]
    for deck, status, message in cases:
        with pytest.raises(vorix.DeckError) as e:
            vorix.Body(deck)
        assert str(e.value).startswith(message) and e.value.status == status, str(e.value)
    with pytest.raises(TypeError, match="Body: a deck is a file name, a deck text or a "
                       "vorix.Deck, not bytes"):
        vorix.Body(text.encode())
    with pytest.raises(TypeError, match="Body: name must be a str, not int"):
        vorix.Body(text, name=1)
    # A word of the deck that is not UTF-8 is shown escaped, in the warning and in the table.
    with pytest.warns(vorix.DeckWarning) as w:
        b = vorix.Body(str(tmp_path / "bytes.deck"))
    assert '"b\\xF6ttom"' in str(w[0].message) and b.warnings == (str(w[0].message),)
    assert b.blocks["position"][3] == "b\\xF6ttom"
