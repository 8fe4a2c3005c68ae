"""python3 -m vorix.plot: the command vorix-plot."""

import sys

from vorix.plot.cli import main

sys.exit(main())
