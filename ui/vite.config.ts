import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  // The host serves the files from its own origin at the root path.
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts'],
    // The kit's per-component style imports are plain CSS files that Node cannot load; run
    // the kit through Vite so they are handled like the views' own styles.
    server: { deps: { inline: ['element-plus'] } },
  },
})
