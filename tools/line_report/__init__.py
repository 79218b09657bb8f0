"""The line report: the stations' production records and the pool's ledger
turned into one stand-alone HTML page and a text summary."""
