"""What the figures need of one channel's samples, gathered as the tap's
rows are read one at a time (Channel), and which rows a reading keeps for
drawing (Keep), so that the figures are exact for a run of any length in
memory that grows with the channel's blocks, not with its samples.

A channel's sample period is the median step between its successive
samples (the nearest rank, as figures.percentile), counted in whole
nanoseconds (the tap's times have 9 decimals). Its blocks break where a
step is longer than 1.5 periods. The period is known only after the last
row, so each step's length is counted, and the times around a step are kept
for each length seen at most RARE times: the long steps between blocks are
of such lengths. A length seen more often that still breaks blocks (more
than RARE gaps of one length to the nanosecond) has its places found by a
second look at the rows (Channel.unplaced, Channel.place).
"""
import collections
import math

RARE = 64


class Channel:
    """One channel's samples as the figures see them: add() each time in
    order, then finish()."""

    def __init__(self):
        self.count = 0
        self.first = self.last = None
        self.steps = collections.Counter()  # a step in ns -> how often
        self.around = {}                    # a rare step in ns -> [(time before, time after)]
        self.breaks = []                    # the places found by place()
        self.period = None                  # seconds; set by finish()
        self.blocks = []                    # (start, end) seconds; set by finish()

    def add(self, time):
        """Counts the next sample (its time after the one before)."""
        if self.last is not None:
            step = round((time - self.last) * 1e9)
            seen = self.steps[step] + 1
            self.steps[step] = seen
            if seen <= RARE:
                self.around.setdefault(step, []).append((self.last, time))
            elif seen == RARE + 1:
                del self.around[step]
        else:
            self.first = time
        self.last = time
        self.count += 1

    def median_step(self):
        """The nearest-rank median of the steps, in ns (None without one)."""
        total = self.count - 1
        if total < 1:
            return None
        rank, seen = math.ceil(0.5 * total), 0
        for step in sorted(self.steps):
            seen += self.steps[step]
            if seen >= rank:
                return step
        return None

    def unplaced(self):
        """The step lengths that break blocks but whose places were not kept."""
        if self.count < 2:
            return set()
        bound = 1.5 * self.median_step()
        return {step for step in self.steps if step > bound and step not in self.around}

    def place(self, found):
        """Adds the places of unplaced steps: (time before, time after) pairs."""
        self.breaks += found

    def finish(self):
        """The period and the blocks, once every row is read (and placed)."""
        median = self.median_step()
        if median is None:
            return
        self.period = median / 1e9
        bound = 1.5 * median
        breaks = sorted(self.breaks + [pair for step, pairs in self.around.items() if step > bound for pair in pairs])
        starts = [self.first] + [after for _, after in breaks]
        ends = [before + self.period for before, _ in breaks] + [self.last + self.period]
        self.blocks = list(zip(starts, ends))


def of_times(times):
    """The Channel of a list of sample times (a run cut or shifted)."""
    channel = Channel()
    for time in times:
        channel.add(time)
    wanted = channel.unplaced()
    if wanted:
        channel.place([(a, b) for a, b in zip(times, times[1:]) if round((b - a) * 1e9) in wanted])
    channel.finish()
    return channel


class Keep:
    """Which rows a reading keeps (start, end: the detail's stretch in
    seconds; either may be infinite). Every row within the stretch and the
    room that a view leaves on each side of it (style.padded) is kept; of a
    channel's samples within the stretch, with `most` (the signal panel's
    bound), only the first 2 x (most + 1): the panel's window and the room
    after it. With `thin` (a page) the samples outside are kept thinned to
    at most `thin` per channel (Thinned) and every signal row is kept (the
    driver writes at most a million a channel); without it, they are not
    kept."""

    def __init__(self, start, end, most=None, thin=None):
        room = max(end - start, 1e-6) * 0.03 if math.isfinite(end - start) else 0.0
        self.start, self.end, self.low, self.high = start, end, start - room, end + room
        self.most = None if most is None else 2 * (most + 1)
        self.thin = thin
        self.within = collections.Counter()  # (board, channel) -> its samples kept within the stretch
        self.thinned = {}                    # (board, channel) -> Thinned: its samples outside

    def takes(self, key, time, source):
        """Whether to keep a row: True, False, or "thin" (to Thinned)."""
        near = self.low <= time <= self.high
        if source == "signal":
            return near or self.thin is not None
        if not near:
            return "thin" if self.thin is not None else False
        if self.most is None or not self.start <= time <= self.end:
            return True
        self.within[key] += 1
        return self.within[key] <= self.most

    def thinned_of(self, key):
        return self.thinned.get(key) or self.thinned.setdefault(key, Thinned(self.thin))


class Thinned:
    """A channel's samples outside the stretch, one in `step`, evenly: each
    time more than `most` are held, every other one is let go and the step
    doubles, so that memory stays bounded however many pass."""

    def __init__(self, most):
        self.most, self.step, self.seen = most, 1, 0
        self.times, self.volts = [], []

    def add(self, time, volts):
        if self.seen % self.step == 0:
            self.times.append(time)
            self.volts.append(volts)
            if len(self.times) > self.most:
                del self.times[1::2]
                del self.volts[1::2]
                self.step *= 2
        self.seen += 1
