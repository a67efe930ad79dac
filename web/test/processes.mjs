// The processes of this machine as /proc has them: for each pid its parent, the processor time
// it has taken (user and system, in seconds) and its command line. What the figures count.
import fs from 'node:fs';

const kClockTicks = 100;  // USER_HZ, the unit of /proc's times on Linux

export function Processes() {
  const all = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      all.set(Number(entry), {
        parent: Number(fields[1]),
        seconds: (Number(fields[11]) + Number(fields[12])) / kClockTicks,
        cmdline: fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8'),
      });
    } catch {}  // gone meanwhile
  }
  return all;
}

// Whether `pid` is `root` or one of its descendants in `all`.
export function Under(all, pid, root) {
  for (let p = pid; p; p = all.get(p)?.parent) if (p === root) return true;
  return false;
}
