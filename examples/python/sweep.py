#!/usr/bin/python3
"""A sweep of the capsule into a DataFrame: five Mach numbers and pitch from -30 to 30 degrees,
by the deterministic integration of vorix-db. Prints the coefficients against pitch, which in
Newtonian theory do not depend on the Mach number, and the drag at zero pitch against the Mach
number, whose modified Newtonian value does (through Cp0/2). With a file name, it also writes the
whole table as vorix-db would.

    PYTHONPATH=build/python examples/python/sweep.py [TABLE.csv]
"""

import os
import sys

import vorix

DECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "capsule.deck")


def main() -> None:
    table = vorix.database(DECK, mach=[5, 10, 15, 20, 25], pitch="-30:30:2", yaw=0)
    df = table.to_pandas()
    one_mach = df[(df["mach"] == 25) & (df["pitch_deg"] % 10 == 0)]
    print(one_mach[["pitch_deg", "CD", "CL_z", "L_D", "Cm_y_cg"]].to_string(index=False))
    print()
    print(df[df["pitch_deg"] == 0][["mach", "cp0_half", "CD", "mn_CD"]].to_string(index=False))
    if len(sys.argv) > 1:
        table.to_csv(sys.argv[1])


if __name__ == "__main__":
    main()
