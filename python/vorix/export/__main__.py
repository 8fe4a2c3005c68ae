"""python3 -m vorix.export: the command vorix-export."""

import sys

from vorix.export.cli import main

sys.exit(main())
