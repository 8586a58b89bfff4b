'use strict';
// Installs what a fresh machine is missing, then configures and builds.
// Debian packages are installed only when running as root.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { aptGet } = require('./apt');

const root = path.resolve(__dirname, '..');
const buildDir = process.env.TELLSAR_BUILD_DIR || path.join(root, 'build');

const debianPackages = [
  'build-essential', 'cmake', 'pkg-config', 'openssl', 'libssl-dev', 'libcurl4-openssl-dev',
  'zlib1g-dev', 'libbrotli-dev', 'libgtest-dev', 'libgmock-dev', 'libbenchmark-dev',
  'rapidjson-dev', 'clang', 'libclang-rt-14-dev', 'libboost-dev',
  'python3-websockets',
];

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root, ...opts });
  if (r.status !== 0) {
    console.error(`setup: ${cmd} ${args.join(' ')} failed`);
    process.exit(r.status || 1);
  }
}

function runAptGet(args, env) {
  const status = aptGet(args, { env });
  if (status !== 0) {
    console.error(`setup: apt-get ${args.join(' ')} failed`);
    process.exit(status);
  }
}

function missingDebianPackages() {
  if (!fs.existsSync('/usr/bin/dpkg-query')) return [];
  return debianPackages.filter((p) => {
    const r = spawnSync('dpkg-query', ['-W', '-f=${Status}', p], { encoding: 'utf8' });
    return r.status !== 0 || !r.stdout.includes('install ok installed');
  });
}

const missing = missingDebianPackages();
if (missing.length) {
  if (process.getuid && process.getuid() === 0) {
    console.log(`setup: installing ${missing.join(' ')}`);
    runAptGet(['update', '-qq'], process.env);
    runAptGet(['install', '-y', '-qq', ...missing], { ...process.env, DEBIAN_FRONTEND: 'noninteractive' });
  } else {
    console.warn(`setup: missing Debian packages (install them as root): ${missing.join(' ')}`);
  }
}

if (!fs.existsSync(path.join(root, 'node_modules', 'ws'))) {
  run('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error']);
}

const jobs = String(require('./jobs'));
// The configuration is made again whenever the CMake arguments differ from the ones
// the build directory was configured with; a removed -D must not linger in the cache.
const cmakeArgs = ['-DCMAKE_BUILD_TYPE=RelWithDebInfo',
  ...(process.env.TELLSAR_CMAKE_ARGS ? process.env.TELLSAR_CMAKE_ARGS.split(' ').filter(Boolean) : [])];
const argsStamp = path.join(buildDir, 'tellsar-cmake-args.json');
const configured = fs.existsSync(path.join(buildDir, 'CMakeCache.txt'));
let stamped = null;
try {
  stamped = fs.readFileSync(argsStamp, 'utf8');
} catch {
  // never configured by this script
}
if (!configured || stamped !== JSON.stringify(cmakeArgs)) {
  run('cmake', [...(configured ? ['--fresh'] : []), '-S', root, '-B', buildDir, ...cmakeArgs]);
  fs.writeFileSync(argsStamp, JSON.stringify(cmakeArgs));
}
run('cmake', ['--build', buildDir, '-j', jobs]);
try {
  execFileSync('openssl', ['version'], { stdio: 'ignore' });
} catch {
  console.warn('setup: the openssl command is missing; certificate fixtures cannot be made');
}
